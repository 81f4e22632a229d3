// What the windows show: each window's pixels, enlarged where its monitor is scaled and drawn
// on WM_PAINT; and the application window's icons, which the task bar shows.
#include <algorithm>
#include <utility>

#include "Win32Backend.h"

namespace backend::win32 {

// The pixels of MAINICON, the icon whose own images the task bar shows; on a scaled display
// its icons are made from the pixels (Scale.h) instead, as the X11 backend makes them.
void Win32Backend::SetAppIcon(PixelView p) {
  icon_pixels.clear();
  icon_size = {};
  if (p.width <= 0 || p.height <= 0) return;
  icon_pixels.assign(p.data, p.data + static_cast<std::size_t>(p.width) * p.height);
  icon_size = {p.width, p.height};
  if (app_shown) SetIcons();
}

// The application window's icons at 16 and 32 logical pixels: MAINICON's own images at those
// sizes, or where the primary display is scaled, made from its pixels. An icon that cannot be
// made leaves the system's default one.
void Win32Backend::SetIcons() {
  for (auto [which, size] : {std::pair{ICON_BIG, 32}, std::pair{ICON_SMALL, 16}}) {
    int n = primary.ToDevice(size);
    HICON icon = primary.Unscaled() || icon_pixels.empty()
                     ? static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, n, n, 0))
                     : IconOfPixels(n);
    // Kept for as long as the process runs, as the windows are.
    if (icon) SendMessageW(app_window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  }
}

// An n x n icon of the application's pixels (Scale.h), or none.
HICON Win32Backend::IconOfPixels(int n) {
  std::vector<std::uint32_t> pixels =
      IconAt({icon_size.width, icon_size.height, icon_pixels.data()}, n);
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = n;
  bmi.bmiHeader.biHeight = -n;  // rows from the top
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HBITMAP mask = CreateBitmap(n, n, 1, 1, nullptr);
  HICON icon = nullptr;
  if (colour && mask) {
    std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
    ICONINFO info = {TRUE, 0, 0, mask, colour};
    icon = CreateIconIndirect(&info);
  }
  if (colour) DeleteObject(colour);
  if (mask) DeleteObject(mask);
  return icon;
}

void Win32Backend::SetPixels(WindowId id, PixelView p) {
  Win* win = Find(id);
  if (!win) return;
  win->pixels_width = std::max(p.width, 0);
  win->pixels_height = std::max(p.height, 0);
  win->pixels.assign(p.data,
                     p.data + static_cast<std::size_t>(win->pixels_width) * win->pixels_height);
  Enlarge(*win);
  InvalidateRect(win->hwnd, nullptr, FALSE);
}

void Win32Backend::Enlarge(Win& win) {
  win.shown_width = win.scale.ToDevice(win.pixels_width);
  win.shown_height = win.scale.ToDevice(win.pixels_height);
  if (win.scale.Unscaled())
    win.shown.clear();
  else
    win.shown = backend::Enlarge({win.pixels_width, win.pixels_height, win.pixels.data()},
                                 win.shown_width, win.shown_height);
}

void Win32Backend::Paint(const Win& win) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(win.hwnd, &ps);
  if (!win.pixels.empty()) {
    const std::vector<std::uint32_t>& pixels = win.scale.Unscaled() ? win.pixels : win.shown;
    int width = win.shown_width, height = win.shown_height;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;  // rows from the top
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;  // 0xAARRGGBB in memory is blue, green, red, unused
    bmi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels.data(), &bmi,
                      DIB_RGB_COLORS);
    ExcludeClipRect(dc, 0, 0, width, height);
  }
  FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(win.hwnd, &ps);
}

}  // namespace backend::win32
