/*
 * Turns bitmap and icon resources into 32-bit pixels, copies pixels between bitmaps and reads font
 * settings and colour names. Bytes does the bounds-checked reading for both loaders, which throw
 * on a malformed resource before changing the object they load into. An icon is decoded at once,
 * while a bitmap only keeps a view of its rows until Pixels is first called. Bitmap copies share
 * one store, so a decode through one serves the others, and Draw separates the stores before it
 * writes.
 */
#include "Graphics.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Little-endian fields of a resource, checked against its size. Places are 64-bit so that
// offsets read from the data add up without wrapping, whatever the size of a pointer.
class Bytes {
 public:
  Bytes(std::span<const std::byte> data, const std::string& name) : data_(data), name_(name) {}
  // Works down from the highest byte, so the bytes 42 4D read as 0x4D42. The place is compared
  // with the size first, so the subtraction after it cannot wrap.
  std::uint32_t U(std::uint64_t at, int size) const {
    if (at > data_.size() || data_.size() - at < static_cast<std::uint64_t>(size))
      Bad("is truncated");
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
      v = v << 8 | std::to_integer<std::uint32_t>(data_[static_cast<std::size_t>(at) + i]);
    return v;
  }
  std::int32_t S32(std::uint64_t at) const { return static_cast<std::int32_t>(U(at, 4)); }
  // The `size` bytes at `at`.
  const std::byte* At(std::uint64_t at, std::uint64_t size) const {
    if (at > data_.size() || data_.size() - at < size) Bad("is truncated");
    return data_.data() + at;
  }
  std::uint32_t Rgb(std::uint64_t at) const { return 0xFF000000u | U(at, 3); }  // B, G, R
  [[noreturn]] void Bad(const std::string& what) const {
    throw Exception("Resource " + name_ + " " + what);
  }

 private:
  std::span<const std::byte> data_;
  // Held by reference: the caller's string must outlive the reader.
  const std::string& name_;
};

// Bytes in one stored row, rounded up to a multiple of four: 5 pixels of 24 bits are 120 bits,
// (120 + 31) / 32 * 4 = 16 bytes, one of them padding.
std::size_t Stride(int width, int bits) {
  return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
}

}  // namespace

TColor ColorFromIdent(const std::string& Ident) {
  if (Ident == "clBlack") return clBlack;
  if (Ident == "clWindowText") return clWindowText;
  if (Ident == "clBtnFace") return clBtnFace;
  throw Exception("unknown colour " + Ident);
}

// The size changes only once the bitmap has somewhere to keep its pixels.
void TBitmap::SetSize(int Width, int Height, TColor Fill) {
  store_ = std::make_shared<Store>(Store{{}, {}, false, 0xFF000000u | Fill});
  width_ = Width;
  height_ = Height;
}

void TBitmap::LoadFromResourceName(const std::string& Name) {
  std::span<const std::byte> data = FindResourceData(Name);
  Bytes b(data, Name);
  if (b.U(0, 2) != 0x4D42) b.Bad("is not a bitmap");
  std::uint32_t bits = b.U(10, 4);
  std::int32_t width = b.S32(18), height = b.S32(22);
  if (b.U(14, 4) < 40 || b.U(28, 2) != 24 || b.U(30, 4) != 0)
    b.Bad("is not an uncompressed 24-bit bitmap");
  // Must come before the size is worked out: it bounds both factors and keeps std::abs away from a
  // height it cannot negate.
  if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384)
    b.Bad("has a bad size");
  std::size_t size = Stride(width, 24) * std::abs(height);
  if (bits > data.size() || data.size() - bits < size) b.Bad("is truncated");
  // The rows are a view, not a copy, so the resource's bytes must stay in place until Pixels has
  // decoded them.
  store_ = std::make_shared<Store>(Store{{}, data.subspan(bits, size), height < 0, 0});
  width_ = width;
  height_ = std::abs(height);
}

const std::vector<std::uint32_t>& TBitmap::Pixels() const {
  static const std::vector<std::uint32_t> none;
  if (!store_) return none;
  Store& s = *store_;
  std::size_t count = static_cast<std::size_t>(width_) * height_;
  // The pixel count doubles as the mark that the store is filled. If the allocation below throws,
  // the count still differs and the next call tries again.
  if (s.pixels.size() == count) return s.pixels;
  if (s.rows.empty()) {
    s.pixels.assign(count, s.fill);
    return s.pixels;
  }
  std::size_t stride = Stride(width_, 24);
  s.pixels.resize(count);
  for (int y = 0; y < height_; ++y) {
    // A bottom-up picture of height 3 has its top line in stored row 2.
    const std::byte* row = s.rows.data() + stride * (s.topDown ? y : height_ - 1 - y);
    for (int x = 0; x < width_; ++x) {
      const std::byte* p = row + std::size_t{3} * x;
      s.pixels[y * width_ + x] = 0xFF000000u | std::to_integer<std::uint32_t>(p[2]) << 16 |
                                 std::to_integer<std::uint32_t>(p[1]) << 8 |
                                 std::to_integer<std::uint32_t>(p[0]);
    }
  }
  s.rows = {};
  return s.pixels;
}

void TBitmap::Draw(int X, int Y, const TBitmap& Source, int Width, int Height) {
  if (X == 0 && Y == 0 && Source.width_ == width_ && Source.height_ == height_ && Width >= width_ &&
      Height >= height_) {
    // Sharing the store copies no pixels and leaves an undecoded source undecoded.
    store_ = Source.store_;
    return;
  }
  int w = std::min(Width, Source.width_), h = std::min(Height, Source.height_);
  // Source columns and rows that fall left of or above this bitmap are skipped: X = -3 starts at
  // source column 3.
  int x0 = std::max(0, -X), y0 = std::max(0, -Y);
  // Nothing would land on this bitmap, so leave before Source.Pixels() decodes anything.
  if (x0 >= std::min(w, width_ - X) || y0 >= std::min(h, height_ - Y)) return;
  const std::vector<std::uint32_t>& from = Source.Pixels();
  // Pixels shared with another bitmap are copied before they are drawn on; the others keep the
  // ones shared, `from` among them.
  if (store_.use_count() > 1)
    store_ = std::make_shared<Store>(Store{Pixels(), {}, false, 0});
  else
    Pixels();
  std::vector<std::uint32_t>& to = store_->pixels;
  for (int y = y0; y < h && Y + y < height_; ++y)
    for (int x = x0; x < w && X + x < width_; ++x)
      to[(Y + y) * width_ + X + x] = from[y * Source.width_ + x];
}

void TPicture::SetBitmap(const TBitmap* Value) {
  // Null leaves an empty 0 x 0 bitmap, and OnChange still runs.
  bitmap_ = Value ? *Value : TBitmap();
  if (OnChange) OnChange();
}

void TPicture::LoadFromResourceName(const std::string& Name) {
  // If this throws, the old bitmap stays and OnChange is not called.
  bitmap_.LoadFromResourceName(Name);
  if (OnChange) OnChange();
}

void TIcon::LoadFromResourceName(const std::string& Name) {
  Bytes b(FindResourceData(Name), Name);
  if (b.U(0, 2) != 0 || b.U(2, 2) != 1 || b.U(4, 2) == 0) b.Bad("is not an icon");
  std::uint64_t image = b.U(6 + 12, 4);
  // The stored height counts the colour rows and the mask rows together, so a 32 x 32 icon gives
  // 64 here.
  std::int32_t width = b.S32(image + 4), height = b.S32(image + 8) / 2;
  if (b.U(image + 14, 2) != 4 || b.U(image + 16, 4) != 0) b.Bad("is not a 16-colour icon");
  if (width <= 0 || width > 256 || height <= 0 || height > 256) b.Bad("has a bad size");
  std::uint64_t palette = image + b.U(image, 4);
  std::uint64_t xorBits = palette + 16 * 4;
  // The mask follows the colour rows: at 32 x 32 these take 16 bytes each, so it starts 512 bytes
  // after them.
  std::uint64_t mask = xorBits + std::uint64_t{Stride(width, 4)} * height;
  std::uint32_t colours[16];
  for (int i = 0; i < 16; i++) colours[i] = b.Rgb(palette + 4 * i);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    int row = height - 1 - y;  // stored bottom-up
    const std::byte* xors = b.At(xorBits + Stride(width, 4) * row, Stride(width, 4));
    const std::byte* clears = b.At(mask + Stride(width, 1) * row, Stride(width, 1));
    for (int x = 0; x < width; ++x) {
      // Two pixels to a byte, the left one in the high half: 0x3A gives colour 3, then colour 10.
      unsigned index = std::to_integer<unsigned>(xors[x / 2]) >> (x % 2 ? 0 : 4) & 15;
      // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1. A set bit makes the
      // pixel fully transparent, whatever its colour index.
      bool clear = std::to_integer<unsigned>(clears[x / 8]) >> (7 - x % 8) & 1;
      pixels[y * width + x] = clear ? 0 : colours[index];
    }
  }
  // Assigned only after every read has passed its check, so a failed load keeps the previous icon.
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
}

// False tells TForm::SetProperty to offer the name to its base class; a known name with a bad
// colour or style throws instead.
bool TFont::SetProperty(std::string_view Property, const TValue& Value) {
  if (Property == "Font.Color") {
    Color = ColorFromIdent(Value.AsIdentifier());
  } else if (Property == "Font.Height") {
    Height = Value.AsInteger();
  } else if (Property == "Font.Name") {
    Name = Value.AsString();
  } else if (Property == "Font.Style") {
    Style.clear();
    for (const std::string& s : Value.AsSet()) {
      // The order must match TFontStyle, because the position found is cast to the enum:
      // fsUnderline is at 2 in both.
      static const char* const names[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
      auto found = std::find(std::begin(names), std::end(names), s);
      if (found == std::end(names)) throw Exception("unknown font style " + s);
      Style.push_back(static_cast<TFontStyle>(found - std::begin(names)));
    }
  } else {
    return false;
  }
  return true;
}
