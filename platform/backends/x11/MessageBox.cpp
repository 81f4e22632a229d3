// The message box: a stop icon, the text beside it, an OK button below, all drawn once into the
// window's background. A managed dialog, transient for the application window, centred on the
// primary display.
#include <X11/Xatom.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <type_traits>

#include "X11Backend.h"

namespace backend::x11 {
namespace {

// Xft is loaded only when a message box opens: linking it costs every run memory for a box that
// is seldom shown. These mirror the few public types of <X11/Xft/Xft.h> the box uses.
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

// The library's functions, or nullptr if it cannot be loaded.
const Xft* LoadXft() {
  static Xft xft;
  static bool loaded = false;
  if (loaded || !RoomForXft()) return loaded ? &xft : nullptr;
  static void* lib = dlopen("libXft.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto get = [](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    return fn != nullptr;
  };
  loaded = get(xft.FontOpenName, "XftFontOpenName") && get(xft.FontClose, "XftFontClose") &&
           get(xft.DrawCreate, "XftDrawCreate") && get(xft.DrawDestroy, "XftDrawDestroy") &&
           get(xft.ColorAllocValue, "XftColorAllocValue") && get(xft.ColorFree, "XftColorFree") &&
           get(xft.DrawStringUtf8, "XftDrawStringUtf8") &&
           get(xft.TextExtentsUtf8, "XftTextExtentsUtf8");
  return loaded ? &xft : nullptr;
}

}  // namespace

void X11Backend::MessageBox(const std::string& caption, const std::string& text) {
  Window box = 0;
  int bx = 0, by = 0;
  const int bw = 75, bh = 23;
  try {
    const Xft* xft = LoadXft();
    const Look& look = plain;
    XftFont* font = xft && RoomForXft() ? xft->FontOpenName(dpy, screen, "sans:size=9") : nullptr;
    XFontStruct* core = font ? nullptr : XLoadQueryFont(dpy, "fixed");

    std::vector<std::string> lines;
    for (size_t start = 0;;) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    auto width_of = [&](const std::string& s) {
      if (font) {
        XGlyphInfo g;
        xft->TextExtentsUtf8(dpy, font, reinterpret_cast<const unsigned char*>(s.data()),
                             (int)s.size(), &g);
        return (int)g.xOff;
      }
      return core ? XTextWidth(core, s.data(), (int)s.size()) : 6 * (int)s.size();
    };
    int ascent = font ? font->ascent : core ? core->ascent : 10;
    int line_h = font ? font->height : core ? core->ascent + core->descent : 13;
    int text_w = 0;
    for (const auto& l : lines) text_w = std::max(text_w, width_of(l));

    const int pad = 12, icon_size = 32;
    int text_h = line_h * (int)lines.size();
    int w = std::max(pad + icon_size + pad + text_w + pad, bw + 2 * pad);
    int body = std::max(icon_size, text_h);
    int h = pad + body + pad + bh + pad;
    bx = (w - bw) / 2, by = h - pad - bh;
    const Area& m = Monitor();
    int x = m.x + (m.width - w) / 2, y = m.y + (m.height - h) / 2;

    XSetWindowAttributes a;
    a.background_pixel = PixelOf(look, 0xF0F0F0);
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    box = XCreateWindow(dpy, root, x, y, w, h, 0, look.depth, InputOutput, look.visual,
                        CWBackPixel | CWEventMask, &a);
    SetManaged(box, caption, x, y, w, h, atoms[kNetWmTypeDialog]);
    if (app) XSetTransientForHint(dpy, box, app);
    SetAtom(box, kNetWmState, kNetWmStateModal);

    // The picture.
    Pixmap pm = XCreatePixmap(dpy, box, w, h, look.depth);
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    if (!gc) {
      XFreePixmap(dpy, pm);
      if (font) xft->FontClose(dpy, font);
      if (core) XFreeFont(dpy, core);
      throw std::bad_alloc();
    }
    auto fill = [&](std::uint32_t rgb, int fx, int fy, int fw, int fh) {
      XSetForeground(dpy, gc, PixelOf(look, rgb));
      XFillRectangle(dpy, pm, gc, fx, fy, fw, fh);
    };
    fill(0xF0F0F0, 0, 0, w, h);
    int iy = pad + (body - icon_size) / 2;
    XSetForeground(dpy, gc, PixelOf(look, 0xD42020));
    XFillArc(dpy, pm, gc, pad, iy, icon_size, icon_size, 0, 360 * 64);
    XSetForeground(dpy, gc, PixelOf(look, 0xFFFFFF));
    XSetLineAttributes(dpy, gc, 4, LineSolid, CapButt, JoinMiter);
    XDrawLine(dpy, pm, gc, pad + 10, iy + 10, pad + icon_size - 10, iy + icon_size - 10);
    XDrawLine(dpy, pm, gc, pad + icon_size - 10, iy + 10, pad + 10, iy + icon_size - 10);
    XSetLineAttributes(dpy, gc, 1, LineSolid, CapButt, JoinMiter);
    fill(0x404040, bx, by, bw, bh);  // the button: dark outline, light top-left, face
    fill(0xFFFFFF, bx, by, bw - 1, bh - 1);
    fill(0xA0A0A0, bx + 1, by + 1, bw - 2, bh - 2);
    fill(0xE1E1E1, bx + 1, by + 1, bw - 3, bh - 3);

    int ty = pad + (body - text_h) / 2 + ascent;
    int ok_x = bx + (bw - width_of("OK")) / 2, ok_y = by + (bh - line_h) / 2 + ascent;
    if (font) {
      XftDraw* draw = xft->DrawCreate(dpy, pm, look.visual, look.colormap);
      XRenderColor black = {0, 0, 0, 0xFFFF};
      XftColor color;
      if (draw && xft->ColorAllocValue(dpy, look.visual, look.colormap, &black, &color)) {
        for (size_t i = 0; i < lines.size(); i++)
          xft->DrawStringUtf8(draw, &color, font, pad + icon_size + pad, ty + (int)i * line_h,
                              reinterpret_cast<const unsigned char*>(lines[i].data()),
                              (int)lines[i].size());
        xft->DrawStringUtf8(draw, &color, font, ok_x, ok_y,
                            reinterpret_cast<const unsigned char*>("OK"), 2);
        xft->ColorFree(dpy, look.visual, look.colormap, &color);
      }
      if (draw) xft->DrawDestroy(draw);
      xft->FontClose(dpy, font);
    } else {
      XSetForeground(dpy, gc, PixelOf(look, 0x000000));
      if (core) XSetFont(dpy, gc, core->fid);
      for (size_t i = 0; i < lines.size(); i++)
        XDrawString(dpy, pm, gc, pad + icon_size + pad, ty + (int)i * line_h, lines[i].data(),
                    (int)lines[i].size());
      XDrawString(dpy, pm, gc, ok_x, ok_y, "OK", 2);
      if (core) XFreeFont(dpy, core);
    }
    XFreeGC(dpy, gc);
    XSetWindowBackgroundPixmap(dpy, box, pm);
    XFreePixmap(dpy, pm);
    XMapRaised(dpy, box);
    Check("a message box of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
  } catch (const std::exception&) {
    // No box to be had: the text where a person can still read it, and on as after OK.
    if (box) XDestroyWindow(dpy, box), XFlush(dpy);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return;
  }

  // Until dismissed: the box takes the keyboard and the mouse; presses on the program's other
  // windows are dropped, close requests for them wait until the box is gone. Our windows stand
  // still meanwhile, and are watched for their end.
  Watch(true);
  bool pressed_ok = false;
  for (bool done = false; !done;) {
    XFlush(dpy);
    if (!XEventsQueued(dpy, QueuedAlready)) {
      PollConnection(-1);
      XEventsQueued(dpy, QueuedAfterReading);
      continue;
    }
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.xany.window != box) {
      if (ev.type == ButtonRelease && ev.xbutton.button >= Button1 && ev.xbutton.button <= Button3)
        Hold(held & ~(ev.xbutton.button == Button1   ? kLeftHeld
                      : ev.xbutton.button == Button2 ? kMiddleHeld
                                                     : kRightHeld));
      if (ev.type == ClientMessage || ev.type == DestroyNotify)
        if (auto e = Translate(ev)) {
          pending.push_back(*e);
          // A window of ours gone: the box has nothing left to stand for.
          done = ev.type == DestroyNotify;
        }
      continue;
    }
    auto on_ok = [&](const XButtonEvent& b) {
      return b.button == Button1 && b.x >= bx && b.x < bx + bw && b.y >= by && b.y < by + bh;
    };
    switch (ev.type) {
      case MapNotify:
        XSetInputFocus(dpy, box, RevertToParent, CurrentTime);
        break;
      case KeyPress: {
        KeySym k = XLookupKeysym(&ev.xkey, 0);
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
      case ClientMessage:
        done = !AnswerPing(ev) && ev.xclient.message_type == atoms[kProtocols] &&
               static_cast<Atom>(ev.xclient.data.l[0]) == atoms[kDeleteWindow];
        break;
    }
  }
  if (box) XDestroyWindow(dpy, box);
  XFlush(dpy);
}

}  // namespace backend::x11
