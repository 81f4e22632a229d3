// The X11 backend: Xlib called directly.
//
// Each window keeps its picture on the server as its background pixmap, so moves and exposures
// repaint with no work here, and the window selects only the events the platform needs: mouse
// buttons, and losing the pointer to another client. A tick while bouncing is then one move, one
// flush and one poll.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <iterator>
#include <type_traits>

#include "Backend.h"
#include "Embedded.h"

namespace backend {
namespace {

enum {
  kProtocols,
  kDeleteWindow,
  kNetWmName,
  kUtf8String,
  kNetWmIcon,
  kNetWmPid,
  kMotifHints,
  kNetWmType,
  kNetWmTypeDialog,
  kNetWmState,
  kNetWmStateModal,
  kAtomCount
};
const char* atom_names[kAtomCount] = {
    "WM_PROTOCOLS",    "WM_DELETE_WINDOW",    "_NET_WM_NAME",
    "UTF8_STRING",     "_NET_WM_ICON",        "_NET_WM_PID",
    "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_STATE",   "_NET_WM_STATE_MODAL"};

constexpr long kEvents = ButtonPressMask | ButtonReleaseMask;
// Only while a button is held does the pointer leaving matter; selecting it always would wake the
// program each time the moving window slips out from under a resting pointer.
constexpr long kHeldEvents = kEvents | LeaveWindowMask;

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

// The library's functions, or nullptr if it cannot be loaded.
const Xft* LoadXft() {
  static Xft xft;
  static bool loaded = [] {
    void* lib = dlopen("libXft.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return false;
    auto get = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    return get(xft.FontOpenName, "XftFontOpenName") && get(xft.FontClose, "XftFontClose") &&
           get(xft.DrawCreate, "XftDrawCreate") && get(xft.DrawDestroy, "XftDrawDestroy") &&
           get(xft.ColorAllocValue, "XftColorAllocValue") && get(xft.ColorFree, "XftColorFree") &&
           get(xft.DrawStringUtf8, "XftDrawStringUtf8") &&
           get(xft.TextExtentsUtf8, "XftTextExtentsUtf8");
  }();
  return loaded ? &xft : nullptr;
}

struct Win {
  Window w = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

class X11Backend final : public Backend {
 public:
  X11Backend() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
      std::fprintf(stderr, "pocklewit: cannot open display \"%s\"\n", XDisplayName(nullptr));
      std::exit(1);
    }
    // A failed request is no reason to end the program, as Xlib's default handler would; but a
    // window of ours that another client destroyed is as good as closed.
    self = this;
    XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadWindow)
        if (WindowId id = self->IdOf(e->resourceid)) {
          Event close;
          close.kind = Event::Kind::CloseRequest;
          close.window = id;
          self->pending.push_back(close);
        }
      return 0;
    });
    screen = DefaultScreen(dpy);
    root = RootWindow(dpy, screen);
    XInternAtoms(dpy, const_cast<char**>(atom_names), kAtomCount, False, atoms);
  }

  // Read with plain system calls: the C++ streams would bring their locale machinery along.
  CommandLine Command() override {
    std::string all;
    if (int fd = open("/proc/self/cmdline", O_RDONLY); fd >= 0) {
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, n);
      close(fd);
    }
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      args.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }

  std::optional<std::span<const std::byte>> Resource(std::string_view name) override {
    return FindEmbedded(name);
  }

  Size ScreenSize() override { return {DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)}; }

  std::int64_t Now() override {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
  }

  void SetAppTitle(const std::string& t) override {
    title = t;
    for (const Win& win : wins) SetTitle(win.w, title);
  }

  void SetAppIcon(PixelView p) override {
    icon.assign({p.width, p.height});
    for (int i = 0; i < p.width * p.height; i++) icon.push_back(static_cast<long>(p.data[i]));
    for (const Win& win : wins) SetIcon(win.w);
  }

  WindowId CreateWindow(int left, int top, int width, int height, bool border,
                        const std::string&) override {
    Window w = MakeWindow(left, top, width, height, kEvents);
    SetTitle(w, title);
    SetBorder(w, border);
    wins.push_back({w, left, top, width, height});
    return static_cast<WindowId>(wins.size());
  }

  void SetBorder(WindowId id, bool border) override {
    if (Win* win = Find(id)) SetBorder(win->w, border);
  }

  void SetBounds(WindowId id, int left, int top, int width, int height) override {
    Win* win = Find(id);
    if (!win) return;
    bool moved = left != win->x || top != win->y;
    bool sized = width != win->width || height != win->height;
    *win = {win->w, left, top, width, height};
    if (sized) {
      XMoveResizeWindow(dpy, win->w, left, top, width, height);
      SetSizeHints(win->w, left, top, width, height);
    } else if (moved) {
      XMoveWindow(dpy, win->w, left, top);
    }
  }

  void SetPixels(WindowId id, PixelView p) override {
    if (Win* win = Find(id)) SetBackground(win->w, p);
  }

  void Show(WindowId id) override {
    Win* win = Find(id);
    if (!win) return;
    // The size hints carry USPosition: a window manager keeps the place given at creation.
    XMapRaised(dpy, win->w);
  }

  // Pressing a button already grabs the pointer for the window until every button is up, so
  // releases reach it wherever the pointer is; the platform decides what a release means.
  void SetCapture(WindowId, bool) override {}

  std::optional<Event> Wait(std::optional<std::int64_t> deadline) override {
    for (;;) {
      if (!pending.empty()) {
        Event e = pending.front();
        pending.pop_front();
        return e;
      }
      XFlush(dpy);
      while (XEventsQueued(dpy, QueuedAlready)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (auto e = Translate(ev)) return e;
      }
      int timeout = -1;
      if (deadline) {
        std::int64_t left = *deadline - Now();
        if (left <= 0) return std::nullopt;
        timeout = static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
      }
      if (PollConnection(timeout) == 0) return std::nullopt;
      XEventsQueued(dpy, QueuedAfterReading);
    }
  }

  void MessageBox(const std::string& caption, const std::string& text) override;

 private:
  static inline X11Backend* self = nullptr;  // for the error handler
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  Atom atoms[kAtomCount] = {};
  std::string title;
  std::vector<long> icon;
  std::vector<Win> wins;
  unsigned held = 0;  // the buttons down over our windows, as ShiftBits
  std::deque<Event> pending;

  // Keeps `held` and the selection of pointer-leave events in step.
  void Hold(Window w, unsigned now) {
    if (!held != !now) XSelectInput(dpy, w, now ? kHeldEvents : kEvents);
    held = now;
  }

  Win* Find(WindowId id) { return id >= 1 && id <= (int)wins.size() ? &wins[id - 1] : nullptr; }
  WindowId IdOf(Window w) {
    for (size_t i = 0; i < wins.size(); i++)
      if (wins[i].w == w) return static_cast<WindowId>(i + 1);
    return 0;
  }

  int PollConnection(int timeout) {
    pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    return poll(&fd, 1, timeout);
  }

  // A top-level window with every property a window manager reads set, not yet mapped.
  Window MakeWindow(int x, int y, int width, int height, long events) {
    XSetWindowAttributes a;
    a.background_pixel = WhitePixel(dpy, screen);
    a.event_mask = events;
    Window w = XCreateWindow(dpy, root, x, y, width, height, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &a);
    XClassHint cls = {const_cast<char*>("pocklewit"), const_cast<char*>("Pocklewit")};
    XSetClassHint(dpy, w, &cls);
    XWMHints wm = {};
    wm.flags = InputHint | StateHint;
    wm.input = True;
    wm.initial_state = NormalState;
    XSetWMHints(dpy, w, &wm);
    SetSizeHints(w, x, y, width, height);
    XSetWMProtocols(dpy, w, &atoms[kDeleteWindow], 1);
    long pid = getpid();
    XChangeProperty(dpy, w, atoms[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    SetIcon(w);
    return w;
  }

  void SetSizeHints(Window w, int x, int y, int width, int height) {
    XSizeHints h = {};
    h.flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize;
    h.x = x, h.y = y;
    h.width = h.min_width = h.max_width = width;
    h.height = h.min_height = h.max_height = height;
    XSetWMNormalHints(dpy, w, &h);
  }

  void SetTitle(Window w, const std::string& t) {
    auto data = reinterpret_cast<const unsigned char*>(t.data());
    XChangeProperty(dpy, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, data, (int)t.size());
    XChangeProperty(dpy, w, atoms[kNetWmName], atoms[kUtf8String], 8, PropModeReplace, data,
                    (int)t.size());
  }

  void SetIcon(Window w) {
    if (icon.empty()) return;
    XChangeProperty(dpy, w, atoms[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(icon.data()), (int)icon.size());
  }

  void SetBorder(Window w, bool border) {
    // flags (decorations given), functions, decorations, input mode, status
    long motif[5] = {2, 0, border ? 1 : 0, 0, 0};
    XChangeProperty(dpy, w, atoms[kMotifHints], atoms[kMotifHints], 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
  }

  // Shows `p` as the window's background: the server keeps it and repaints from it.
  void SetBackground(Window w, PixelView p) {
    if (p.width <= 0 || p.height <= 0) return;
    Visual* vis = DefaultVisual(dpy, screen);
    int depth = DefaultDepth(dpy, screen);
    XImage* img = XCreateImage(dpy, vis, depth, ZPixmap, 0, nullptr, p.width, p.height, 32, 0);
    img->data =
        static_cast<char*>(std::malloc(static_cast<size_t>(img->bytes_per_line) * p.height));
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) XPutPixel(img, x, y, PixelOf(vis, p.data[y * p.width + x]));
    Pixmap pm = XCreatePixmap(dpy, w, p.width, p.height, depth);
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    XPutImage(dpy, pm, gc, img, 0, 0, 0, 0, p.width, p.height);
    XFreeGC(dpy, gc);
    XDestroyImage(img);
    XSetWindowBackgroundPixmap(dpy, w, pm);
    XFreePixmap(dpy, pm);  // the window keeps its own reference
    XClearWindow(dpy, w);
  }

  // 0xAARRGGBB as a pixel of a true-colour visual.
  static unsigned long PixelOf(Visual* vis, std::uint32_t argb) {
    auto channel = [](unsigned long mask, unsigned value) {
      if (!mask) return 0ul;
      int shift = __builtin_ctzl(mask);
      unsigned long max = mask >> shift;
      return ((value * max + 127) / 255) << shift;
    };
    return channel(vis->red_mask, (argb >> 16) & 255) |
           channel(vis->green_mask, (argb >> 8) & 255) | channel(vis->blue_mask, argb & 255);
  }

  static unsigned ShiftOf(unsigned state) {
    unsigned s = 0;
    if (state & ShiftMask) s |= kShift;
    if (state & Mod1Mask) s |= kAlt;
    if (state & ControlMask) s |= kCtrl;
    if (state & Button1Mask) s |= kLeftHeld;
    if (state & Button2Mask) s |= kMiddleHeld;
    if (state & Button3Mask) s |= kRightHeld;
    return s;
  }

  std::optional<Event> Translate(const XEvent& ev) {
    Event e;
    switch (ev.type) {
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = ev.xbutton;
        static const unsigned bits[] = {kLeftHeld, kMiddleHeld, kRightHeld};
        static const Button buttons[] = {Button::Left, Button::Middle, Button::Right};
        if (b.button < Button1 || b.button > Button3) return std::nullopt;  // wheel and others
        e.window = IdOf(b.window);
        if (!e.window) return std::nullopt;
        bool down = ev.type == ButtonPress;
        unsigned bit = bits[b.button - Button1];
        Hold(b.window, down ? held | bit : held & ~bit);
        e.kind = down ? Event::Kind::ButtonDown : Event::Kind::ButtonUp;
        e.button = buttons[b.button - Button1];
        e.x = b.x, e.y = b.y;
        // The state is the one before the event; report the one after it.
        e.shift = down ? ShiftOf(b.state) | bit : ShiftOf(b.state) & ~bit;
        return e;
      }
      case LeaveNotify: {
        // Another client took the pointer while a button was down.
        e.window = IdOf(ev.xany.window);
        if (ev.xcrossing.mode != NotifyGrab || !held || !e.window) return std::nullopt;
        Hold(ev.xany.window, 0);
        e.kind = Event::Kind::CaptureLost;
        return e;
      }
      case ClientMessage:
        e.window = IdOf(ev.xclient.window);
        if (!e.window || ev.xclient.message_type != atoms[kProtocols] ||
            (Atom)ev.xclient.data.l[0] != atoms[kDeleteWindow])
          return std::nullopt;
        e.kind = Event::Kind::CloseRequest;
        return e;
    }
    return std::nullopt;
  }
};

// The box: a stop icon, the text beside it, an OK button below, all drawn once into the window's
// background.
void X11Backend::MessageBox(const std::string& caption, const std::string& text) {
  const Xft* xft = LoadXft();
  Visual* vis = DefaultVisual(dpy, screen);
  Colormap cmap = DefaultColormap(dpy, screen);
  XftFont* font = xft ? xft->FontOpenName(dpy, screen, "sans:size=9") : nullptr;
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

  const int pad = 12, icon = 32, bw = 75, bh = 23;
  int text_h = line_h * (int)lines.size();
  int w = std::max(pad + icon + pad + text_w + pad, bw + 2 * pad);
  int body = std::max(icon, text_h);
  int h = pad + body + pad + bh + pad;
  int bx = (w - bw) / 2, by = h - pad - bh;
  int x = (DisplayWidth(dpy, screen) - w) / 2, y = (DisplayHeight(dpy, screen) - h) / 2;

  Window box = MakeWindow(x, y, w, h,
                          ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask);
  SetTitle(box, caption);
  if (!wins.empty()) XSetTransientForHint(dpy, box, wins.front().w);
  XChangeProperty(dpy, box, atoms[kNetWmType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atoms[kNetWmTypeDialog]), 1);
  XChangeProperty(dpy, box, atoms[kNetWmState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atoms[kNetWmStateModal]), 1);

  // The picture.
  int depth = DefaultDepth(dpy, screen);
  Pixmap pm = XCreatePixmap(dpy, box, w, h, depth);
  GC gc = XCreateGC(dpy, pm, 0, nullptr);
  auto fill = [&](std::uint32_t rgb, int fx, int fy, int fw, int fh) {
    XSetForeground(dpy, gc, PixelOf(vis, rgb));
    XFillRectangle(dpy, pm, gc, fx, fy, fw, fh);
  };
  fill(0xF0F0F0, 0, 0, w, h);
  int iy = pad + (body - icon) / 2;
  XSetForeground(dpy, gc, PixelOf(vis, 0xD42020));
  XFillArc(dpy, pm, gc, pad, iy, icon, icon, 0, 360 * 64);
  XSetForeground(dpy, gc, PixelOf(vis, 0xFFFFFF));
  XSetLineAttributes(dpy, gc, 4, LineSolid, CapButt, JoinMiter);
  XDrawLine(dpy, pm, gc, pad + 10, iy + 10, pad + icon - 10, iy + icon - 10);
  XDrawLine(dpy, pm, gc, pad + icon - 10, iy + 10, pad + 10, iy + icon - 10);
  XSetLineAttributes(dpy, gc, 1, LineSolid, CapButt, JoinMiter);
  fill(0x404040, bx, by, bw, bh);  // the button: dark outline, light top-left, face
  fill(0xFFFFFF, bx, by, bw - 1, bh - 1);
  fill(0xA0A0A0, bx + 1, by + 1, bw - 2, bh - 2);
  fill(0xE1E1E1, bx + 1, by + 1, bw - 3, bh - 3);

  int ty = pad + (body - text_h) / 2 + ascent;
  int ok_x = bx + (bw - width_of("OK")) / 2, ok_y = by + (bh - line_h) / 2 + ascent;
  if (font) {
    XftDraw* draw = xft->DrawCreate(dpy, pm, vis, cmap);
    XRenderColor black = {0, 0, 0, 0xFFFF};
    XftColor color;
    xft->ColorAllocValue(dpy, vis, cmap, &black, &color);
    for (size_t i = 0; i < lines.size(); i++)
      xft->DrawStringUtf8(draw, &color, font, pad + icon + pad, ty + (int)i * line_h,
                          reinterpret_cast<const unsigned char*>(lines[i].data()),
                          (int)lines[i].size());
    xft->DrawStringUtf8(draw, &color, font, ok_x, ok_y,
                        reinterpret_cast<const unsigned char*>("OK"), 2);
    xft->ColorFree(dpy, vis, cmap, &color);
    xft->DrawDestroy(draw);
    xft->FontClose(dpy, font);
  } else {
    XSetForeground(dpy, gc, BlackPixel(dpy, screen));
    if (core) XSetFont(dpy, gc, core->fid);
    for (size_t i = 0; i < lines.size(); i++)
      XDrawString(dpy, pm, gc, pad + icon + pad, ty + (int)i * line_h, lines[i].data(),
                  (int)lines[i].size());
    XDrawString(dpy, pm, gc, ok_x, ok_y, "OK", 2);
    if (core) XFreeFont(dpy, core);
  }
  XFreeGC(dpy, gc);
  XSetWindowBackgroundPixmap(dpy, box, pm);
  XFreePixmap(dpy, pm);
  XMapRaised(dpy, box);

  // Until dismissed: the box takes the keyboard and the mouse; presses on the program's other
  // windows are dropped, close requests for them wait until the box is gone.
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
        Hold(ev.xbutton.window, held & ~(ev.xbutton.button == Button1   ? kLeftHeld
                                         : ev.xbutton.button == Button2 ? kMiddleHeld
                                                                        : kRightHeld));
      if (ev.type == ClientMessage)
        if (auto e = Translate(ev)) pending.push_back(*e);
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
      case ClientMessage:
        done = ev.xclient.message_type == atoms[kProtocols] &&
               (Atom)ev.xclient.data.l[0] == atoms[kDeleteWindow];
        break;
    }
  }
  XDestroyWindow(dpy, box);
  XFlush(dpy);
}

}  // namespace

Backend& GetBackend() {
  static X11Backend x11;
  return x11;
}

}  // namespace backend
