// The connection, the windows and input.
//
// Each window keeps its picture on the server as its background pixmap, so moves and exposures
// repaint with no work here, and a window selects only the events the platform needs: mouse
// buttons, the pointer leaving while a button is held, and its own end while it stands still.
// A tick while bouncing is then one move, one flush and one poll.
#include "X11Backend.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <stdexcept>

#include "Embedded.h"

namespace backend {
namespace x11 {
namespace {

// The arguments as the C run-time hands them to initialisers at start: nothing to read from a
// file that may be out of reach.
int saved_argc = 0;
char** saved_argv = nullptr;
void KeepArguments(int argc, char** argv, char**) { saved_argc = argc, saved_argv = argv; }
[[gnu::section(".init_array"), gnu::used]] void (*keep_arguments)(int, char**,
                                                                  char**) = KeepArguments;

constexpr long kEvents = ButtonPressMask | ButtonReleaseMask;
// Only while a button is held does the pointer leaving matter; selecting it always would wake the
// program each time the moving window slips out from under a resting pointer.
constexpr long kHeldEvents = kEvents | LeaveWindowMask;
// A window that moves learns of its end from the next move's error; one that stands still is
// told by the server. Selecting that while moving would cost a wakeup per move.
constexpr long kStillEvents = StructureNotifyMask;
// A wait at least this long means nothing moves meanwhile.
constexpr std::int64_t kStillMs = 100;
constexpr long kAppEvents = StructureNotifyMask | FocusChangeMask;

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

X11Backend::X11Backend() {
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "pocklewit: cannot open display \"%s\"\n", XDisplayName(nullptr));
    std::exit(1);
  }
  // A failed request is no reason to end the program, as Xlib's default handler would: a window
  // of ours that another client destroyed is as good as closed, and a creation the server
  // refused is reported by the next Check().
  self = this;
  XSetErrorHandler([](Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow) {
      if (WindowId id = self->IdOf(e->resourceid)) self->pending.push_back(self->Close(id));
    } else if (!self->refused_request &&
               (e->error_code == BadAlloc || e->request_code == X_CreateWindow ||
                e->request_code == X_CreatePixmap)) {
      self->refused_request = e->request_code;
      self->refused_error = e->error_code;
    }
    return 0;
  });
  screen = DefaultScreen(dpy);
  root = RootWindow(dpy, screen);
  std::string compositor = "_NET_WM_CM_S" + std::to_string(screen);
  const char* names[kAtomCount] = {"WM_PROTOCOLS",
                                   "WM_DELETE_WINDOW",
                                   "_NET_WM_PING",
                                   "_NET_WM_NAME",
                                   "_NET_WM_ICON_NAME",
                                   "UTF8_STRING",
                                   "_NET_WM_ICON",
                                   "_NET_WM_PID",
                                   "_MOTIF_WM_HINTS",
                                   "_NET_WM_WINDOW_TYPE",
                                   "_NET_WM_WINDOW_TYPE_NORMAL",
                                   "_NET_WM_WINDOW_TYPE_DIALOG",
                                   "_NET_WM_WINDOW_TYPE_UTILITY",
                                   "_NET_WM_STATE",
                                   "_NET_WM_STATE_MODAL",
                                   "_NET_WM_STATE_SKIP_TASKBAR",
                                   "_NET_WM_STATE_SKIP_PAGER",
                                   compositor.c_str(),
                                   "WM_LOCALE_NAME"};
  XInternAtoms(dpy, const_cast<char**>(names), kAtomCount, False, atoms);
  plain = {DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), DefaultColormap(dpy, screen)};
  // A compositing manager draws a shadow around an opaque unmanaged window, but not around one
  // with an alpha channel: ours is always opaque.
  XVisualInfo vi;
  if (XMatchVisualInfo(dpy, screen, 32, TrueColor, &vi))
    opaque = {vi.visual, 32, XCreateColormap(dpy, root, vi.visual, AllocNone)};
  else
    opaque = plain;
}

// As exec passed them, empty ones skipped: the Windows build's splitter never counts an empty
// argument, and both builds choose the same mode for the same typed command.
Backend::CommandLine X11Backend::Command() {
  std::vector<std::string> args;
  for (int i = 0; i < saved_argc && saved_argv[i]; i++)
    if (i == 0 || *saved_argv[i]) args.emplace_back(saved_argv[i]);
  return args;
}

std::optional<std::span<const std::byte>> X11Backend::Resource(std::string_view name) {
  return FindEmbedded(name);
}

const Area& X11Backend::Monitor() {
  if (!monitor) monitor = PrimaryMonitor(dpy, screen);
  return *monitor;
}

Size X11Backend::ScreenSize() { return {Monitor().width, Monitor().height}; }

std::chrono::nanoseconds X11Backend::Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void X11Backend::SetAppTitle(const std::string& t) {
  title = t;
  if (app) SetNames(app, title);
  for (const Win& win : wins) SetNames(win.w, title);
}

// The icon at 16, 32 and 48 pixels, made from the one given (32 x 32): where smaller, each
// pixel the average of those it stands for; where larger, the nearest one.
void X11Backend::SetAppIcon(PixelView p) {
  icon.clear();
  if (p.width <= 0 || p.height <= 0) return;
  const int sizes[] = {16, 32, 48};
  size_t total = 0;
  for (int s : sizes) total += 2 + static_cast<size_t>(s) * s;
  icon.reserve(total);
  for (int s : sizes) {
    icon.push_back(s);
    icon.push_back(s);
    for (int y = 0; y < s; y++)
      for (int x = 0; x < s; x++) {
        int x0 = x * p.width / s, x1 = std::max(x0 + 1, (x + 1) * p.width / s);
        int y0 = y * p.height / s, y1 = std::max(y0 + 1, (y + 1) * p.height / s);
        unsigned long sum[4] = {}, n = 0;
        for (int yy = y0; yy < y1; yy++)
          for (int xx = x0; xx < x1; xx++, n++)
            for (int c = 0; c < 4; c++) sum[c] += (p.data[yy * p.width + xx] >> (8 * c)) & 255;
        unsigned long argb = 0;
        for (int c = 0; c < 4; c++) argb |= (sum[c] + n / 2) / n << (8 * c);
        icon.push_back(static_cast<long>(argb));
      }
  }
  if (app) SetIcon(app);
}

WindowId X11Backend::CreateWindow(int left, int top, int width, int height, bool border,
                                  const std::string&) {
  if (!app) MakeApp();
  const Area& m = Monitor();
  XSetWindowAttributes a;
  a.background_pixel = PixelOf(opaque, 0xFFFFFFFF);
  a.border_pixel = 0;
  a.colormap = opaque.colormap;
  a.override_redirect = True;
  a.event_mask = kEvents;
  Window w = XCreateWindow(
      dpy, root, m.x + left, m.y + top, width, height, 0, opaque.depth, InputOutput, opaque.visual,
      CWBackPixel | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask, &a);
  XClassHint cls = {const_cast<char*>("pocklewit"), const_cast<char*>("Pocklewit")};
  XSetClassHint(dpy, w, &cls);
  SetNames(w, title);
  XSetTransientForHint(dpy, w, app);
  SetAtom(w, kNetWmType, kNetWmTypeUtility);
  // Where a window manager lists unmanaged windows too (sway), task bars still show only the
  // application window.
  Atom skip[] = {atoms[kNetWmStateSkipTaskbar], atoms[kNetWmStateSkipPager]};
  XChangeProperty(dpy, w, atoms[kNetWmState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(skip), 2);
  long pid = getpid();
  XChangeProperty(dpy, w, atoms[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  wins.push_back({w, left, top, width, height, kEvents});
  SetBorder(static_cast<WindowId>(wins.size()), border);
  return static_cast<WindowId>(wins.size());
}

// The window a window manager manages and a task bar lists: 1 x 1, nothing drawn, no frame.
void X11Backend::MakeApp() {
  const Area& m = Monitor();
  XSetWindowAttributes a;
  a.background_pixel = 0;
  a.border_pixel = 0;
  a.colormap = opaque.colormap;
  a.event_mask = kAppEvents;
  app = XCreateWindow(dpy, root, m.x, m.y, 1, 1, 0, opaque.depth, InputOutput, opaque.visual,
                      CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &a);
  SetManaged(app, title, m.x, m.y, 1, 1, atoms[kNetWmTypeNormal]);
  long motif[5] = {2, 0, 0, 0, 0};  // decorations given: none
  XChangeProperty(dpy, app, atoms[kMotifHints], atoms[kMotifHints], 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  if (saved_argv) XSetCommand(dpy, app, saved_argv, saved_argc);
}

// Clicks pass through the application window. Where a compositing manager runs, its fully
// transparent pixel shows nothing (and some compositors, sway among them, never show a window
// whose shape is empty); without one, an empty bounding shape shows nothing. Asked after the
// program's window is on its way to the screen: the questions cost round trips.
void X11Backend::ShowApp() {
  bool transparent = opaque.depth == 32 && XGetSelectionOwner(dpy, atoms[kCompositor]);
  ClearShape(dpy, app, !transparent);
  XMapWindow(dpy, app);
  app_shown = true;
}

void X11Backend::SetManaged(Window w, const std::string& name, int x, int y, int width, int height,
                            Atom type) {
  XTextProperty text = {reinterpret_cast<unsigned char*>(const_cast<char*>(name.c_str())),
                        XA_STRING, 8, name.size()};
  XSizeHints size = {};
  size.flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize;
  size.x = x, size.y = y;
  size.width = size.min_width = size.max_width = width;
  size.height = size.min_height = size.max_height = height;
  XWMHints wm = {};
  wm.flags = InputHint | StateHint | WindowGroupHint;
  wm.input = True;
  wm.initial_state = NormalState;
  wm.window_group = app;
  XClassHint cls = {const_cast<char*>("pocklewit"), const_cast<char*>("Pocklewit")};
  // Names, hints, class and the machine the client runs on, which _NET_WM_PID needs.
  XSetWMProperties(dpy, w, &text, &text, nullptr, 0, &size, &wm, &cls);
  SetNames(w, name);
  Atom protocols[] = {atoms[kDeleteWindow], atoms[kPing]};
  XSetWMProtocols(dpy, w, protocols, 2);
  long pid = getpid();
  XChangeProperty(dpy, w, atoms[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XChangeProperty(dpy, w, atoms[kNetWmType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  SetIcon(w);
}

void X11Backend::SetNames(Window w, const std::string& name) {
  auto data = reinterpret_cast<const unsigned char*>(name.data());
  int n = static_cast<int>(name.size());
  XChangeProperty(dpy, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, data, n);
  XChangeProperty(dpy, w, atoms[kNetWmName], atoms[kUtf8String], 8, PropModeReplace, data, n);
  XChangeProperty(dpy, w, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace, data, n);
  XChangeProperty(dpy, w, atoms[kNetWmIconName], atoms[kUtf8String], 8, PropModeReplace, data, n);
}

void X11Backend::SetIcon(Window w) {
  if (icon.empty()) return;
  XChangeProperty(dpy, w, atoms[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

void X11Backend::SetAtom(Window w, int property, int value) {
  XChangeProperty(dpy, w, atoms[property], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atoms[value]), 1);
}

void X11Backend::SetBorder(WindowId id, bool border) {
  Win* win = Find(id);
  if (!win) return;
  // flags (decorations given), functions, decorations, input mode, status
  long motif[5] = {2, 0, border ? 1 : 0, 0, 0};
  XChangeProperty(dpy, win->w, atoms[kMotifHints], atoms[kMotifHints], 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
}

void X11Backend::SetBounds(WindowId id, int left, int top, int width, int height) {
  Win* win = Find(id);
  if (!win) return;
  bool moved = left != win->x || top != win->y;
  bool sized = width != win->width || height != win->height;
  win->x = left, win->y = top, win->width = width, win->height = height;
  if (!moved && !sized) return;
  // Moving again: the move's own notification would wake us.
  if (still) Watch(false);
  const Area& m = Monitor();
  if (sized)
    XMoveResizeWindow(dpy, win->w, m.x + left, m.y + top, width, height);
  else
    XMoveWindow(dpy, win->w, m.x + left, m.y + top);
}

void X11Backend::SetPixels(WindowId id, PixelView p) {
  Win* win = Find(id);
  if (!win) return;
  SetBackground(win->w, opaque, p);
  // A compositing manager shows the window from what it fetched of its pixmap after each damage
  // report; mutter, when busy, was seen to go on showing the old picture of a still window for
  // good, its new pixels never fetched. A change of size makes it take the window's pixmap
  // afresh: a line more and back, in one flush, so that nothing of it is ever painted.
  if (win->shown && XGetSelectionOwner(dpy, atoms[kCompositor])) {
    XResizeWindow(dpy, win->w, win->width, win->height + 1);
    XResizeWindow(dpy, win->w, win->width, win->height);
  }
  // A window not yet shown is checked when it is, in the same round trip.
  if (win->shown) Check("a picture of " + SizeText(p.width, p.height) + " pixels");
}

void X11Backend::Show(WindowId id) {
  Win* win = Find(id);
  if (!win) return;
  XMapRaised(dpy, win->w);
  win->shown = true;
  if (!app_shown) ShowApp();
  Check("a window of " + SizeText(win->width, win->height) + " pixels with its picture");
}

// Pressing a button already grabs the pointer for the window until every button is up, so
// releases reach it wherever the pointer is; the platform decides what a release means.
void X11Backend::SetCapture(WindowId, bool) {}

std::optional<Event> X11Backend::Wait(std::optional<std::chrono::nanoseconds> deadline) {
  for (;;) {
    if (!pending.empty()) {
      Event e = pending.front();
      pending.pop_front();
      return e;
    }
    XFlush(dpy);
    bool handled = false;  // events handled here may have asked something of the server
    while (XEventsQueued(dpy, QueuedAlready)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (auto e = Translate(ev)) return e;
      handled = true;
    }
    if (handled) continue;
    int timeout = -1;
    if (deadline) {
      std::int64_t left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Now()).count();
      if (left <= 0) return std::nullopt;
      timeout = static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
    }
    if (still != (timeout < 0 || timeout >= kStillMs)) {
      Watch(!still);
      continue;  // flushed at the top, which may read events in
    }
    if (PollConnection(timeout) == 0) return std::nullopt;
    XEventsQueued(dpy, QueuedAfterReading);
  }
}

WindowId X11Backend::IdOf(Window w) {
  if (w && w == app) return wins.empty() ? 0 : 1;
  for (size_t i = 0; i < wins.size(); i++)
    if (wins[i].w == w) return static_cast<WindowId>(i + 1);
  return 0;
}

Event X11Backend::Close(WindowId id) const {
  Event e;
  e.kind = Event::Kind::CloseRequest;
  e.window = id;
  return e;
}

int X11Backend::PollConnection(int timeout) {
  pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
  return poll(&fd, 1, timeout);
}

void X11Backend::Check(const std::string& what) {
  XSync(dpy, False);
  if (!refused_request) return;
  int error = refused_error;
  refused_request = refused_error = 0;
  throw std::runtime_error("the X server could not make " + what +
                           (error == BadAlloc ? ": it is out of memory" : ""));
}

void X11Backend::Select() {
  for (Win& win : wins) {
    long mask = (held ? kHeldEvents : kEvents) | (still ? kStillEvents : 0);
    if (mask != win.mask) XSelectInput(dpy, win.w, win.mask = mask);
  }
}

void X11Backend::Hold(unsigned now) {
  bool changed = !held != !now;
  held = now;
  if (changed) Select();
}

void X11Backend::Watch(bool on) {
  still = on;
  Select();
}

// Shows `p` as the window's background: the server keeps it and repaints from it.
void X11Backend::SetBackground(Window w, const Look& look, PixelView p) {
  if (p.width <= 0 || p.height <= 0) return;
  XImage* img =
      XCreateImage(dpy, look.visual, look.depth, ZPixmap, 0, nullptr, p.width, p.height, 32, 0);
  if (!img) throw std::bad_alloc();
  img->data = static_cast<char*>(std::malloc(static_cast<size_t>(img->bytes_per_line) * p.height));
  if (!img->data) {
    XDestroyImage(img);
    throw std::bad_alloc();
  }
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      XPutPixel(img, x, y, PixelOf(look, p.data[y * p.width + x] | 0xFF000000u));
  Pixmap pm = XCreatePixmap(dpy, w, p.width, p.height, look.depth);
  GC gc = XCreateGC(dpy, pm, 0, nullptr);  // nothing when Xlib could not get its memory
  if (!gc) {
    XFreePixmap(dpy, pm);
    XDestroyImage(img);
    throw std::bad_alloc();
  }
  XPutImage(dpy, pm, gc, img, 0, 0, 0, 0, p.width, p.height);
  XFreeGC(dpy, gc);
  XDestroyImage(img);
  XSetWindowBackgroundPixmap(dpy, w, pm);
  XFreePixmap(dpy, pm);  // the window keeps its own reference
  XClearWindow(dpy, w);
}

// 0xAARRGGBB as a pixel: from the visual's masks where it has them; on a colour-mapped screen, a
// colour allocated in its colour map, or the nearest there is once the map is full.
unsigned long X11Backend::PixelOf(const Look& look, std::uint32_t argb) {
  Visual* vis = look.visual;
  if (vis->c_class == TrueColor) {
    auto channel = [](unsigned long mask, unsigned value) {
      if (!mask) return 0ul;
      int shift = __builtin_ctzl(mask);
      unsigned long max = mask >> shift;
      return ((value * max + 127) / 255) << shift;
    };
    unsigned long rgb = vis->red_mask | vis->green_mask | vis->blue_mask;
    unsigned long all = look.depth >= 32 ? 0xFFFFFFFFul : (1ul << look.depth) - 1;
    return channel(vis->red_mask, (argb >> 16) & 255) |
           channel(vis->green_mask, (argb >> 8) & 255) | channel(vis->blue_mask, argb & 255) |
           channel(all & ~rgb, argb >> 24);
  }
  std::uint32_t rgb = argb & 0xFFFFFF;
  if (auto it = colours.find(rgb); it != colours.end()) return it->second;
  XColor c = {};
  c.red = static_cast<unsigned short>(((rgb >> 16) & 255) * 257);
  c.green = static_cast<unsigned short>(((rgb >> 8) & 255) * 257);
  c.blue = static_cast<unsigned short>((rgb & 255) * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  if (cells.empty() && XAllocColor(dpy, look.colormap, &c)) return colours[rgb] = c.pixel;
  if (cells.empty()) {
    cells.resize(static_cast<size_t>(vis->map_entries));
    for (size_t i = 0; i < cells.size(); i++) cells[i].pixel = i;
    XQueryColors(dpy, look.colormap, cells.data(), static_cast<int>(cells.size()));
  }
  auto distance = [&](const XColor& k) {
    long dr = long(k.red) - c.red, dg = long(k.green) - c.green, db = long(k.blue) - c.blue;
    return dr * dr + dg * dg + db * db;
  };
  const XColor* best = &cells[0];
  for (const XColor& k : cells)
    if (distance(k) < distance(*best)) best = &k;
  return colours[rgb] = best->pixel;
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

// A window manager asking whether we still answer.
bool X11Backend::AnswerPing(const XEvent& ev) {
  if (ev.type != ClientMessage || ev.xclient.message_type != atoms[kProtocols] ||
      static_cast<Atom>(ev.xclient.data.l[0]) != atoms[kPing])
    return false;
  XEvent reply = ev;
  reply.xclient.window = root;
  XSendEvent(dpy, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
  return true;
}

std::optional<Event> X11Backend::Translate(const XEvent& ev) {
  Event e;
  switch (ev.type) {
    case ButtonPress:
    case ButtonRelease: {
      const XButtonEvent& b = ev.xbutton;
      static const unsigned bits[] = {kLeftHeld, kMiddleHeld, kRightHeld};
      static const Button buttons[] = {Button::Left, Button::Middle, Button::Right};
      if (b.button < Button1 || b.button > Button3) return std::nullopt;  // wheel and others
      e.window = IdOf(b.window);
      if (!e.window || b.window == app) return std::nullopt;
      bool down = ev.type == ButtonPress;
      unsigned bit = bits[b.button - Button1];
      Hold(down ? held | bit : held & ~bit);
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
      Hold(0);
      e.kind = Event::Kind::CaptureLost;
      return e;
    }
    case DestroyNotify:
      if (WindowId id = IdOf(ev.xdestroywindow.window)) return Close(id);
      return std::nullopt;
    case UnmapNotify:
      // The application minimised (or its desktop left): its windows go with it, as on Windows.
      if (ev.xany.window == app)
        for (const Win& win : wins)
          if (win.shown) XUnmapWindow(dpy, win.w);
      return std::nullopt;
    case MapNotify:
    case FocusIn:
      // The application back or activated, from the task bar say: its windows come to the front.
      if (ev.xany.window == app)
        for (const Win& win : wins)
          if (win.shown) XMapRaised(dpy, win.w);
      return std::nullopt;
    case ClientMessage:
      if (AnswerPing(ev) || !IdOf(ev.xclient.window) ||
          ev.xclient.message_type != atoms[kProtocols] ||
          static_cast<Atom>(ev.xclient.data.l[0]) != atoms[kDeleteWindow])
        return std::nullopt;
      return Close(IdOf(ev.xclient.window));
  }
  return std::nullopt;
}

}  // namespace x11

Backend& GetBackend() {
  static x11::X11Backend backend;
  return backend;
}

}  // namespace backend
