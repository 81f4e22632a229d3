// Colours, bitmaps, pictures, icons and fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Classes.h"

// A colour as 0xRRGGBB.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWindowText = 0x000000;
constexpr TColor clBtnFace = 0xF0F0F0;
// The colour a description names, such as clWindowText.
TColor ColorFromIdent(const std::string& Ident);

// A picture, 24-bit colour, as 0xFFRRGGBB pixels row by row from the top. One read from a
// resource is checked at once but decoded only when its pixels are first wanted, so a picture
// that is never shown costs no memory; one given a size is filled when first wanted. Copies share
// their pixels until one of them is drawn on, so a picture that is only assigned costs none.
class TBitmap {
 public:
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint32_t Pixel(int X, int Y) const { return Pixels()[Y * width_ + X]; }
  const std::vector<std::uint32_t>& Pixels() const;

  void SetSize(int Width, int Height, TColor Fill);
  // Reads an uncompressed 24-bit BMP file held as a resource.
  void LoadFromResourceName(const std::string& Name);
  // Copies at most Width x Height pixels of `Source` to X, Y, clipped to this bitmap. Drawn over
  // the whole of it, it takes the source's pixels as they are.
  void Draw(int X, int Y, const TBitmap& Source, int Width, int Height);

  bool operator==(const TBitmap& Other) const {
    return width_ == Other.width_ && height_ == Other.height_ && Pixels() == Other.Pixels();
  }

 private:
  struct Store {
    std::vector<std::uint32_t> pixels;
    // Until the pixels are made: the resource's rows, bottom-up unless topDown; or none, and the
    // colour to fill with.
    std::span<const std::byte> rows;
    bool topDown = false;
    std::uint32_t fill = 0;
  };
  int width_ = 0, height_ = 0;
  std::shared_ptr<Store> store_;
};

// What a picture control shows; assigning a bitmap copies it.
class TPicture {
 public:
  const TBitmap* Bitmap() const { return &bitmap_; }
  void SetBitmap(const TBitmap* Value);
  void LoadFromResourceName(const std::string& Name);
  std::function<void()> OnChange;

 private:
  TBitmap bitmap_;
};

// A 16-colour icon, kept as 0xAARRGGBB pixels.
class TIcon {
 public:
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<std::uint32_t>& Pixels() const { return pixels_; }
  // Reads the first image of a 4-bit ICO file held as a resource.
  void LoadFromResourceName(const std::string& Name);

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A form's font, kept as its description gives it: no control draws text.
struct TFont {
  TColor Color = clWindowText;
  int Height = -11;
  std::string Name = "Tahoma";
  std::vector<TFontStyle> Style;
  // Assigns Font.Color, Font.Height, Font.Name or Font.Style; false for any other name.
  bool SetProperty(std::string_view Property, const TValue& Value);
};
