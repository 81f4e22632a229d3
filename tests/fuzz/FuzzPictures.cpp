// The BMP and ICO readers, on any bytes, as the resource the platform reads: a picture is read
// or refused with an error naming it; one that is read has every pixel it says it has, and draws
// into another bitmap pixel for pixel, clipped at its edges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Graphics.h"
#include "HeadlessBackend.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool NamesThePicture(const Exception& e) {
  return std::string_view(e.what()).substr(0, 13) == "Resource PIC ";
}

#ifdef FUZZ_ICO
void Read(const std::uint8_t*, std::size_t) {
  TIcon icon;
  try {
    icon.LoadFromResourceName("PIC");
  } catch (const Exception& e) {
    Check(NamesThePicture(e) && icon.Width() == 0 && icon.Pixels().empty());
    return;
  }
  Check(icon.Width() > 0 && icon.Width() <= 256 && icon.Height() > 0 && icon.Height() <= 256);
  Check(icon.Pixels().size() == static_cast<std::size_t>(icon.Width()) * icon.Height());
  for (std::uint32_t p : icon.Pixels()) Check(p == 0 || p >> 24 == 0xFF);  // clear or opaque
}
#else
void Read(const std::uint8_t* data, std::size_t size) {
  TBitmap picture;
  try {
    picture.LoadFromResourceName("PIC");
  } catch (const Exception& e) {
    Check(NamesThePicture(e) && picture.Width() == 0);
    return;
  }
  Check(picture.Pixels().size() == static_cast<std::size_t>(picture.Width()) * picture.Height());
  // Drawn at a place the data chooses, partly off the canvas as often as not.
  int x = size > 1 ? static_cast<std::int8_t>(data[size - 1]) : 0;
  int y = size > 2 ? static_cast<std::int8_t>(data[size - 2]) : 0;
  TBitmap canvas;
  canvas.SetSize(64, 48, 0x123456);
  canvas.Draw(x, y, picture, 64, 64);
  for (int cy = 0; cy < 48; ++cy)
    for (int cx = 0; cx < 64; ++cx) {
      int px = cx - x, py = cy - y;
      bool inside = px >= 0 && py >= 0 && px < std::min(64, picture.Width()) &&
                    py < std::min(64, picture.Height());
      Check(canvas.Pixel(cx, cy) == (inside ? picture.Pixel(px, py) : 0xFF123456u));
    }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  headless::Backend& os = headless::GetBackend();
  os.resources["PIC"].assign(reinterpret_cast<const char*>(data), size);
  Read(data, size);
  return 0;
}
