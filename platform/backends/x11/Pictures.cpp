// Pictures: the visuals the windows use, pixels in the layout the server wants, a window's
// picture as its background pixmap, colours on a colour-mapped screen, and the application's
// icon at the sizes a task bar picks from.
//
// Each window keeps its picture on the server as its background pixmap, so moves and exposures
// repaint with no work here.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "X11Backend.h"

namespace backend::x11 {
namespace {

const xcb_visualtype_t* FindVisual(const xcb_screen_t* scr, int depth, xcb_visualid_t id) {
  for (auto d = xcb_screen_allowed_depths_iterator(scr); d.rem; xcb_depth_next(&d)) {
    if (depth && d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (id ? v.data->visual_id == id : v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
        return v.data;
  }
  return nullptr;
}

}  // namespace

void X11Backend::ChooseLooks() {
  default_look = {FindVisual(scr, 0, scr->root_visual), scr->root_depth, scr->default_colormap};
  // The application window is fully transparent where a compositing manager runs.
  if (const xcb_visualtype_t* argb = FindVisual(scr, 32, 0)) {
    app_look = {argb, 32, xcb_generate_id(conn)};
    xcb_create_colormap(conn, XCB_COLORMAP_ALLOC_NONE, app_look.colormap, root, argb->visual_id);
  } else {
    app_look = default_look;
  }
  // Xwayland numbers its releases from 22.1 on above every Xorg server's (21.1), which the
  // connection's set-up tells; an older Xwayland is taken for an X server.
  const xcb_setup_t* setup = xcb_get_setup(conn);
  std::string_view vendor(xcb_setup_vendor(setup),
                          static_cast<size_t>(xcb_setup_vendor_length(setup)));
  xwayland = vendor == "The X.Org Foundation" && setup->release_number >= 12200000;
  window_opacity = xwayland ? 0xFEFFFFFFu : 0;
}

// The look of the program's windows that costs the desktop least and shows no shadow, under the
// compositing manager that runs now (or none):
// - mutter draws a shadow around every unmanaged window that it takes for opaque: one of the
//   screen's own visual, or one with alpha whose opaque region covers all of it. With alpha
//   (always 0xFF here) it draws none on an X server, nor do picom, xcompmgr and KWin.
// - With no compositing manager, nothing is shadowed, and a window with alpha would cost the X
//   server a copy of it at each move: it composites such a window itself. The screen's own
//   visual, then; the windows are made anew in the other look when a manager comes or goes
//   (FollowCompositor).
// - On Xwayland, mutter takes four times the CPU for a moving window with alpha (and, drawn
//   nested, showed none of it): there the screen's own visual goes with an opacity just short
//   of full, 0xFEFFFFFF, which mutter reads as 254 / 255: no shadow either, and each colour at
//   most one step of 255 darker (KWin reads the opacity too; sway draws it opaque). On an X
//   server every compositor shows that step, so there the alpha stays.
const Look& X11Backend::LookNow() const {
  return xwayland || !compositor ? default_look : app_look;
}

void X11Backend::SetAppIcon(PixelView p) {
  icon.clear();
  icon_size = {};
  if (p.width <= 0 || p.height <= 0) return;
  icon_pixels.assign(p.data, p.data + static_cast<size_t>(p.width) * p.height);
  icon_size = {p.width, p.height};  // once the pixels are there
  if (app_shown) {
    MakeIcon();
    SetIcon(app_window);
  }
}

// The icon at 16, 32 and 48 logical pixels, in device pixels (Scale.h), made from the one given
// (32 x 32) while the server answers about the monitors (or as the application window is first
// shown, where it came later), and sent once the map is on its way.
void X11Backend::MakeIcon() {
  icon.clear();
  if (icon_size.width <= 0 || icon_size.height <= 0) return;
  const int sizes[] = {scale.ToDevice(16), scale.ToDevice(32), scale.ToDevice(48)};
  size_t total = 0;
  for (int s : sizes) total += 2 + static_cast<size_t>(s) * s;
  icon.reserve(total);
  for (int s : sizes) {
    icon.push_back(s);
    icon.push_back(s);
    std::vector<std::uint32_t> pixels =
        IconAt({icon_size.width, icon_size.height, icon_pixels.data()}, s);
    icon.insert(icon.end(), pixels.begin(), pixels.end());
  }
}

void X11Backend::SetPixels(WindowId id, PixelView p) {
  Win* win = Find(id);
  if (!win) return;
  // Kept for the window made anew when the compositing manager changes.
  win->pixels.assign(p.data, p.data + static_cast<size_t>(std::max(p.width, 0)) *
                                          static_cast<size_t>(std::max(p.height, 0)));
  win->picture = {p.width, p.height};
  Paint(*win);
  // A compositing manager shows the window from what it fetched of its pixmap after each damage
  // report; mutter (GNOME Shell's too), when busy, was seen to go on showing the old picture of a
  // still window for good, its new pixels never fetched. A change of size makes it take the
  // window's pixmap afresh: a line more and back, in one flush, so that nothing of it is ever
  // painted. Only there: KWin and compiz, given that, went on showing the picture from before
  // the change (the pressed button after the release) until the window ended.
  if (win->shown && compositor && (manager == "Mutter" || manager == "GNOME Shell")) {
    std::uint32_t height = static_cast<std::uint32_t>(scale.ToDevice(win->height));
    std::uint32_t taller = height + 1;
    xcb_configure_window(conn, win->w, XCB_CONFIG_WINDOW_HEIGHT, &taller);
    xcb_configure_window(conn, win->w, XCB_CONFIG_WINDOW_HEIGHT, &height);
  }
  // A window not yet shown is checked when it is, with its window.
  if (win->shown) CheckLater(id, true, "a picture of " + SizeText(p.width, p.height) + " pixels");
}

void X11Backend::Paint(const Win& win) {
  PixelView p = {win.picture.width, win.picture.height, win.pixels.data()};
  if (scale.Unscaled()) {
    SetBackground(win.w, window_look, p);
  } else {
    int width = scale.ToDevice(p.width), height = scale.ToDevice(p.height);
    std::vector<std::uint32_t> device = Enlarge(p, width, height);
    SetBackground(win.w, window_look, {width, height, device.data()});
  }
}

// Shows `p` as the window's background: the server keeps it and repaints from it.
void X11Backend::SetBackground(xcb_window_t w, const Look& look, PixelView p) {
  if (p.width <= 0 || p.height <= 0) return;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  int bpp = 32, pad = 32;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == look.depth) bpp = f.data->bits_per_pixel, pad = f.data->scanline_pad;
  size_t stride = (static_cast<size_t>(p.width) * bpp + pad - 1) / pad * pad / 8;
  std::vector<std::uint8_t> data(stride * p.height);
  bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  int bytes = bpp / 8;
  // The usual layout, where a pixel is its colour as it stands.
  const xcb_visualtype_t* vis = look.visual;
  bool as_is = vis->_class == XCB_VISUAL_CLASS_TRUE_COLOR && vis->red_mask == 0xFF0000 &&
               vis->green_mask == 0xFF00 && vis->blue_mask == 0xFF && bytes == 4;
  std::uint32_t all = look.depth >= 32 ? 0xFFFFFFFFu : 0xFFFFFFu;
  for (int y = 0; y < p.height; y++) {
    const std::uint32_t* from = p.data + static_cast<size_t>(y) * p.width;
    std::uint8_t* row = &data[y * stride];
    if (as_is && !msb) {  // the server's order is ours: each pixel as it stands
      for (int x = 0; x < p.width; x++) {
        std::uint32_t v = (from[x] | 0xFF000000u) & all;
        std::memcpy(row + 4 * x, &v, 4);
      }
      continue;
    }
    for (int x = 0; x < p.width; x++) {
      std::uint32_t argb = from[x] | 0xFF000000u;
      std::uint32_t v = as_is ? argb & all : PixelOf(look, argb);
      std::uint8_t* at = row + x * bytes;
      for (int b = 0; b < bytes; b++) at[msb ? bytes - 1 - b : b] = (v >> (8 * b)) & 255;
    }
  }
  xcb_pixmap_t pm = xcb_generate_id(conn);
  xcb_gcontext_t gc = xcb_generate_id(conn);
  xcb_create_pixmap(conn, look.depth, pm, w, static_cast<std::uint16_t>(p.width),
                    static_cast<std::uint16_t>(p.height));
  xcb_create_gc(conn, gc, pm, 0, nullptr);
  // In pieces that each fit in one request: bands of whole rows, or parts of one row where a
  // row is more than a request holds.
  const size_t room = RequestRoom();
  const int cols = stride <= room ? p.width : static_cast<int>((room * 8 - pad) / bpp);
  const int rows = cols < p.width ? 1 : static_cast<int>(std::max<size_t>(1, room / stride));
  for (int y = 0; y < p.height; y += rows)
    for (int x = 0; x < p.width; x += cols) {
      int n = std::min(rows, p.height - y), c = std::min(cols, p.width - x);
      size_t length =
          c == p.width ? stride * n : (static_cast<size_t>(c) * bpp + pad - 1) / pad * pad / 8;
      xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc, static_cast<std::uint16_t>(c),
                    static_cast<std::uint16_t>(n), static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), 0, look.depth, static_cast<std::uint32_t>(length),
                    &data[y * stride + x * bytes]);
    }
  xcb_free_gc(conn, gc);
  xcb_change_window_attributes(conn, w, XCB_CW_BACK_PIXMAP, &pm);
  xcb_free_pixmap(conn, pm);  // the window keeps its own reference
  xcb_clear_area(conn, 0, w, 0, 0, 0, 0);
}

// 0xAARRGGBB as a pixel: from the visual's masks where it has them; on a colour-mapped screen, a
// colour allocated in its colour map, or the nearest there is once the map is full.
std::uint32_t X11Backend::PixelOf(const Look& look, std::uint32_t argb) {
  const xcb_visualtype_t* vis = look.visual;
  if (vis->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
    auto channel = [](std::uint32_t mask, unsigned value) {
      if (!mask) return 0u;
      int shift = __builtin_ctz(mask);
      std::uint32_t max = mask >> shift;
      return ((value * max + 127) / 255) << shift;
    };
    std::uint32_t rgb = vis->red_mask | vis->green_mask | vis->blue_mask;
    std::uint32_t all = look.depth >= 32 ? 0xFFFFFFFFu : (1u << look.depth) - 1;
    return channel(vis->red_mask, (argb >> 16) & 255) |
           channel(vis->green_mask, (argb >> 8) & 255) | channel(vis->blue_mask, argb & 255) |
           channel(all & ~rgb, argb >> 24);
  }
  std::uint32_t rgb = argb & 0xFFFFFF;
  if (auto it = colours.find(rgb); it != colours.end()) return it->second;
  std::uint16_t want[3] = {static_cast<std::uint16_t>(((rgb >> 16) & 255) * 257),
                           static_cast<std::uint16_t>(((rgb >> 8) & 255) * 257),
                           static_cast<std::uint16_t>((rgb & 255) * 257)};
  if (cells.empty()) {
    if (auto r = Answer<xcb_alloc_color_reply_t>(
            xcb_alloc_color(conn, look.colormap, want[0], want[1], want[2])))
      return colours[rgb] = r->pixel;
    std::vector<std::uint32_t> pixels(vis->colormap_entries);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<std::uint32_t>(i);
    auto q = Answer<xcb_query_colors_reply_t>(xcb_query_colors(
        conn, look.colormap, static_cast<std::uint32_t>(pixels.size()), pixels.data()));
    if (!q) return 0;
    for (auto c = xcb_query_colors_colors_iterator(q.get()); c.rem; xcb_rgb_next(&c))
      cells.insert(cells.end(), {c.data->red, c.data->green, c.data->blue});
    if (cells.empty()) return 0;
  }
  auto distance = [&](size_t i) {
    long dr = long(cells[i]) - want[0], dg = long(cells[i + 1]) - want[1];
    long db = long(cells[i + 2]) - want[2];
    return dr * dr + dg * dg + db * db;
  };
  size_t best = 0;
  for (size_t i = 0; i < cells.size(); i += 3)
    if (distance(i) < distance(best)) best = i;
  return colours[rgb] = static_cast<std::uint32_t>(best / 3);
}

}  // namespace backend::x11
