// The message box: a stop icon, the text beside it, an OK button below, all drawn once into the
// window's background. A managed dialog, transient for the application window, centred on the
// primary display.
//
// Text needs fonts, and fonts need libX11 (and libXft, for anti-aliased ones): both are loaded
// only when a box opens, so that a run that shows none maps neither. The box is a window of a
// second connection, made through libX11; the program's own connection still watches its
// windows meanwhile, and sets the box's properties as it sets those of its other windows.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "X11Backend.h"

namespace backend::x11 {
namespace {

// The functions of libX11 the box calls, from the library loaded when it first opens.
// clang-format off
#define XLIB_FUNCTIONS(F)                                                                       \
  F(XOpenDisplay) F(XCloseDisplay) F(XSetErrorHandler) F(XSync) F(XFlush) F(XPending)           \
  F(XNextEvent) F(XCreateWindow) F(XMapRaised) F(XDestroyWindow) F(XSetInputFocus)              \
  F(XSetWindowBackgroundPixmap) F(XCreatePixmap) F(XFreePixmap) F(XCreateGC) F(XFreeGC)         \
  F(XSetForeground) F(XSetLineAttributes) F(XFillRectangle) F(XFillArc) F(XDrawLine)            \
  F(XLoadQueryFont) F(XFreeFont) F(XSetFont) F(XTextWidth) F(XDrawString) F(XLookupKeysym)
// clang-format on

struct Xlib {
#define DECLARE(name) decltype(&::name) name;
  XLIB_FUNCTIONS(DECLARE)
#undef DECLARE
};

// These mirror the few public types of <X11/Xft/Xft.h> and <X11/extensions/Xrender.h> that the
// box uses.
struct XRenderColor {
  unsigned short red, green, blue, alpha;
};
struct XGlyphInfo {
  unsigned short width, height;
  short x, y, xOff, yOff;
};
struct XftFont {
  int ascent, descent, height, max_advance_width;
  void* charset;
  void* pattern;
};
struct XftDraw;
struct XftColor {
  unsigned long pixel;
  XRenderColor color;
};

struct Xft {
  XftFont* (*FontOpenName)(Display*, int, const char*);
  void (*FontClose)(Display*, XftFont*);
  XftDraw* (*DrawCreate)(Display*, Drawable, Visual*, Colormap);
  void (*DrawDestroy)(XftDraw*);
  Bool (*ColorAllocValue)(Display*, Visual*, Colormap, const XRenderColor*, XftColor*);
  void (*ColorFree)(Display*, Visual*, Colormap, XftColor*);
  void (*DrawStringUtf8)(XftDraw*, const XftColor*, XftFont*, int, int, const unsigned char*, int);
  void (*TextExtentsUtf8)(Display*, XftFont*, const unsigned char*, int, XGlyphInfo*);
};

template <class Fn>
bool Get(void* lib, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

// libX11's functions, or nullptr if it cannot be loaded.
const Xlib* LoadXlib() {
  static Xlib x;
  static bool loaded = false;
  if (loaded) return &x;
  void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (!lib) return nullptr;
#define LOAD(name) &&Get(lib, x.name, #name)
  loaded = true XLIB_FUNCTIONS(LOAD);
#undef LOAD
  return loaded ? &x : nullptr;
}

// Fontconfig does not survive running out of memory while it builds its font list: Xft is used
// only while this much address space is still to be had, and the core font otherwise.
constexpr size_t kXftRoom = 48u << 20;

bool RoomForXft() {
  void* room =
      mmap(nullptr, kXftRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, kXftRoom);
  return true;
}

// libXft's functions, or nullptr if it cannot be loaded.
const Xft* LoadXft() {
  static Xft xft;
  static bool loaded = false;
  if (loaded || !RoomForXft()) return loaded ? &xft : nullptr;
  void* lib = dlopen("libXft.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (!lib) return nullptr;
  loaded = Get(lib, xft.FontOpenName, "XftFontOpenName") &&
           Get(lib, xft.FontClose, "XftFontClose") && Get(lib, xft.DrawCreate, "XftDrawCreate") &&
           Get(lib, xft.DrawDestroy, "XftDrawDestroy") &&
           Get(lib, xft.ColorAllocValue, "XftColorAllocValue") &&
           Get(lib, xft.ColorFree, "XftColorFree") &&
           Get(lib, xft.DrawStringUtf8, "XftDrawStringUtf8") &&
           Get(lib, xft.TextExtentsUtf8, "XftTextExtentsUtf8");
  return loaded ? &xft : nullptr;
}

// Whether the box's connection had a request refused since it was last asked.
bool refused = false;

}  // namespace

void X11Backend::MessageBox(const std::string& caption, const std::string& text) {
  const Xlib* x = LoadXlib();
  Display* dpy = x ? x->XOpenDisplay(nullptr) : nullptr;
  Window box = 0;
  int bx = 0, by = 0, bw = 0, bh = 0;  // the OK button
  // Its measures are those of Windows' box at 96 dpi, scaled as the program's windows are, or
  // less where that would not fit on the primary display.
  const Area& m = Monitor();
  Scale box_scale = scale;
  auto px = [&](int logical) { return box_scale.ToDevice(logical); };
  try {
    if (!dpy) throw std::runtime_error("no second connection");
    // Errors of the box's own requests are counted, never fatal; a box another client took
    // away is as good as dismissed.
    refused = false;
    x->XSetErrorHandler([](Display*, XErrorEvent* e) {
      refused |= e->error_code == BadAlloc || e->request_code == 1 || e->request_code == 53;
      return 0;
    });
    int scr = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, scr);
    Colormap colormap = DefaultColormap(dpy, scr);
    const Xft* xft = LoadXft();
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }

    XftFont* font = nullptr;
    XFontStruct* core = nullptr;
    auto width_of = [&](const std::string& s) {
      if (font) {
        XGlyphInfo g;
        xft->TextExtentsUtf8(dpy, font, reinterpret_cast<const unsigned char*>(s.data()),
                             (int)s.size(), &g);
        return (int)g.xOff;
      }
      return core ? x->XTextWidth(core, s.data(), (int)s.size()) : px(6) * (int)s.size();
    };
    int ascent = 0, line_h = 0, pad = 0, icon_size = 0, text_h = 0, body = 0, w = 0, h = 0;
    for (;;) {
      // Nine points at the box's scale (Xft's own dpi may differ without Xft.dpi); the core
      // font of the nearest height, else the plain one.
      std::string name = "sans:size=9";
      if (!box_scale.Unscaled()) name += ":dpi=" + std::to_string(box_scale.dpi);
      font = xft && RoomForXft() ? xft->FontOpenName(dpy, scr, name.c_str()) : nullptr;
      if (!font && !box_scale.Unscaled()) {
        std::string xlfd = "-*-fixed-medium-r-normal--" + std::to_string(px(13)) + "-*-*-*-*-*-*-*";
        core = x->XLoadQueryFont(dpy, xlfd.c_str());
      }
      if (!font && !core) core = x->XLoadQueryFont(dpy, "fixed");
      ascent = font ? font->ascent : core ? core->ascent : px(10);
      line_h = font ? font->height : core ? core->ascent + core->descent : px(13);
      int text_w = 0;
      for (const auto& l : lines) text_w = std::max(text_w, width_of(l));
      bw = px(75), bh = px(23), pad = px(12), icon_size = px(32);
      text_h = line_h * (int)lines.size();
      w = std::max(pad + icon_size + pad + text_w + pad, bw + 2 * pad);
      body = std::max(icon_size, text_h);
      h = pad + body + pad + bh + pad;
      if ((w <= m.width && h <= m.height) || box_scale.Unscaled()) break;
      // Too large for the display: smaller by about as much as it is too large (its parts go
      // with the scale), at least a step each time.
      double fit = std::min(double(m.width) / w, double(m.height) / h);
      box_scale = Scale::Of(std::min(box_scale.dpi * 15 / 16, int(box_scale.dpi * fit)));
      if (font) xft->FontClose(dpy, font), font = nullptr;
      if (core) x->XFreeFont(dpy, core), core = nullptr;
    }
    // Even at one to one a long text, or a tiny display: the box as large as the display, the
    // button on it, the text cut.
    w = std::min(w, m.width), h = std::min(h, m.height);
    bx = std::max(0, (w - bw) / 2), by = std::max(0, h - pad - bh);
    int wx = m.x + (m.width - w) / 2, wy = m.y + (m.height - h) / 2;

    // The colours are cells of the screen's colour map, which both connections share.
    auto pixel = [&](std::uint32_t rgb) { return PixelOf(default_look, rgb); };
    XSetWindowAttributes a;
    a.background_pixel = pixel(0xF0F0F0);
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    box = x->XCreateWindow(dpy, RootWindow(dpy, scr), wx, wy, w, h, 0, DefaultDepth(dpy, scr),
                           InputOutput, visual, CWBackPixel | CWEventMask, &a);
    // Made before our connection names it, named before it is mapped.
    x->XSync(dpy, False);
    SetManaged(box, caption, wx, wy, w, h, {k_NET_WM_WINDOW_TYPE_DIALOG});
    if (app_window)
      SetProperty(box, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &app_window);
    SetAtoms(box, k_NET_WM_STATE, {k_NET_WM_STATE_MODAL});
    Check("a message box of " + SizeText(w, h) + " pixels");

    // The picture.
    Pixmap pm = x->XCreatePixmap(dpy, box, w, h, DefaultDepth(dpy, scr));
    GC gc = x->XCreateGC(dpy, pm, 0, nullptr);
    if (!gc) {
      x->XFreePixmap(dpy, pm);
      if (font) xft->FontClose(dpy, font);
      if (core) x->XFreeFont(dpy, core);
      throw std::bad_alloc();
    }
    auto fill = [&](std::uint32_t rgb, int fx, int fy, int fw, int fh) {
      x->XSetForeground(dpy, gc, pixel(rgb));
      x->XFillRectangle(dpy, pm, gc, fx, fy, fw, fh);
    };
    fill(0xF0F0F0, 0, 0, w, h);
    int iy = pad + (body - icon_size) / 2;
    x->XSetForeground(dpy, gc, pixel(0xD42020));
    x->XFillArc(dpy, pm, gc, pad, iy, icon_size, icon_size, 0, 360 * 64);
    x->XSetForeground(dpy, gc, pixel(0xFFFFFF));
    x->XSetLineAttributes(dpy, gc, px(4), LineSolid, CapButt, JoinMiter);
    const int in = px(10);  // where the cross starts inside the circle
    x->XDrawLine(dpy, pm, gc, pad + in, iy + in, pad + icon_size - in, iy + icon_size - in);
    x->XDrawLine(dpy, pm, gc, pad + icon_size - in, iy + in, pad + in, iy + icon_size - in);
    x->XSetLineAttributes(dpy, gc, 1, LineSolid, CapButt, JoinMiter);
    // The button: dark outline, light top-left, face; each line as wide as the scale makes it.
    const int line = px(1);
    fill(0x404040, bx, by, bw, bh);
    fill(0xFFFFFF, bx, by, bw - line, bh - line);
    fill(0xA0A0A0, bx + line, by + line, bw - 2 * line, bh - 2 * line);
    fill(0xE1E1E1, bx + line, by + line, bw - 3 * line, bh - 3 * line);

    int ty = pad + (body - text_h) / 2 + ascent;
    int ok_x = bx + (bw - width_of("OK")) / 2, ok_y = by + (bh - line_h) / 2 + ascent;
    if (font) {
      XftDraw* draw = xft->DrawCreate(dpy, pm, visual, colormap);
      XRenderColor black = {0, 0, 0, 0xFFFF};
      XftColor color;
      if (draw && xft->ColorAllocValue(dpy, visual, colormap, &black, &color)) {
        for (size_t i = 0; i < lines.size(); i++)
          xft->DrawStringUtf8(draw, &color, font, pad + icon_size + pad, ty + (int)i * line_h,
                              reinterpret_cast<const unsigned char*>(lines[i].data()),
                              (int)lines[i].size());
        xft->DrawStringUtf8(draw, &color, font, ok_x, ok_y,
                            reinterpret_cast<const unsigned char*>("OK"), 2);
        xft->ColorFree(dpy, visual, colormap, &color);
      }
      if (draw) xft->DrawDestroy(draw);
      xft->FontClose(dpy, font);
    } else {
      x->XSetForeground(dpy, gc, pixel(0x000000));
      if (core) x->XSetFont(dpy, gc, core->fid);
      for (size_t i = 0; i < lines.size(); i++)
        x->XDrawString(dpy, pm, gc, pad + icon_size + pad, ty + (int)i * line_h, lines[i].data(),
                       (int)lines[i].size());
      x->XDrawString(dpy, pm, gc, ok_x, ok_y, "OK", 2);
      if (core) x->XFreeFont(dpy, core);
    }
    x->XFreeGC(dpy, gc);
    x->XSetWindowBackgroundPixmap(dpy, box, pm);
    x->XFreePixmap(dpy, pm);
    x->XMapRaised(dpy, box);
    x->XSync(dpy, False);
    if (refused) throw std::bad_alloc();
  } catch (const std::exception&) {
    // No box to be had: the text where a person can still read it, and on as after OK.
    if (box) x->XDestroyWindow(dpy, box);
    if (dpy) x->XCloseDisplay(dpy);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return;
  }

  // Until dismissed: the box takes the keyboard and the mouse; presses on the program's other
  // windows are dropped, close requests for them wait until the box is gone. Our windows stand
  // still meanwhile, and are watched for their end.
  WatchDestroy(true);
  bool pressed_ok = false;
  auto on_ok = [&](const XButtonEvent& b) {
    return b.button == Button1 && b.x >= bx && b.x < bx + bw && b.y >= by && b.y < by + bh;
  };
  for (bool done = false; !done;) {
    xcb_flush(conn);
    if (xcb_generic_event_t* ev = NextQueued()) {
      int type = ev->response_type & 0x7F;
      auto& b = *reinterpret_cast<const xcb_button_release_event_t*>(ev);
      if (type == XCB_BUTTON_RELEASE && b.detail >= 1 && b.detail <= 3)
        Hold(held & ~(b.detail == 1 ? kLeftHeld : b.detail == 2 ? kMiddleHeld : kRightHeld));
      if (type == 0 || type == XCB_CLIENT_MESSAGE || type == XCB_DESTROY_NOTIFY)
        if (auto e = Translate(ev)) {
          ready.push_back(*e);
          // A window of ours gone: the box has nothing left to stand for.
          done = type == XCB_DESTROY_NOTIFY;
        }
      CompositorChanged(ev);  // followed while the box is up too
      std::free(ev);
      continue;
    }
    if (!x->XPending(dpy)) {
      pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0},
                       {xcb_get_file_descriptor(conn), POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents) {
        if (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) read_ahead.push_back(ev);
        if (xcb_connection_has_error(conn)) LostConnection();
      }
      continue;
    }
    XEvent ev;
    x->XNextEvent(dpy, &ev);
    switch (ev.type) {
      case MapNotify:
        x->XSetInputFocus(dpy, box, RevertToParent, CurrentTime);
        break;
      case KeyPress: {
        KeySym k = x->XLookupKeysym(&ev.xkey, 0);
        done = k == XK_Return || k == XK_KP_Enter || k == XK_space || k == XK_Escape;
        break;
      }
      case ButtonPress:
        pressed_ok = on_ok(ev.xbutton);
        break;
      case ButtonRelease:
        done = pressed_ok && on_ok(ev.xbutton);
        if (ev.xbutton.button == Button1) pressed_ok = false;
        break;
      case DestroyNotify:  // another client took it away: as good as dismissed
        box = 0;
        done = true;
        break;
      case ClientMessage: {
        // A ping is answered through our own connection, as for our other windows.
        xcb_client_message_event_t c = {};
        c.response_type = XCB_CLIENT_MESSAGE;
        c.format = 32;
        c.window = static_cast<xcb_window_t>(ev.xclient.window);
        c.type = static_cast<xcb_atom_t>(ev.xclient.message_type);
        for (int i = 0; i < 5; i++)
          c.data.data32[i] = static_cast<std::uint32_t>(ev.xclient.data.l[i]);
        done = !AnswerPing(c) && c.type == atoms[kWM_PROTOCOLS] &&
               c.data.data32[0] == atoms[kWM_DELETE_WINDOW];
        break;
      }
    }
  }
  if (box) x->XDestroyWindow(dpy, box);
  x->XCloseDisplay(dpy);
}

}  // namespace backend::x11
