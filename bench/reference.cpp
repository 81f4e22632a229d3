// The least an Xlib client can do for Pocklewit's work, to measure it against: a 50 × 50 window
// showing the button picture from its background pixmap, moved 10 px across and then 10 px down
// on each 50 ms tick (two XMoveWindow and one flush, as the program makes them), blocking in ppoll
// until the next tick's deadline, to the nanosecond. A button press stops it; it exits with code
// 0 one second after a button release, or at once on WM_DELETE_WINDOW.
//
//   bench-reference [--unmanaged] [--argb]
//
// By default a managed window of the screen's own visual (24-bit), as the least client makes it.
// --unmanaged makes it override-redirect, so that no window manager frames it; --argb gives it a
// 32-bit visual with alpha 0xFF (opaque), which some compositors draw without a shadow. The
// whole-desktop rows of the benchmark run it in each of the four forms, each on the desktop's
// primary monitor (BENCH_AREA).
//
// Plain C calls only, so that it links no C++ run-time library.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ButtonPicture.h"

namespace {

const int kSize = 50, kStep = 10;
const long long kTickNs = 50000000, kEndNs = 1000000000;

long long NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

unsigned long Channel(unsigned long mask, unsigned value) {
  if (!mask) return 0;
  int shift = __builtin_ctzl(mask);
  return ((value * (mask >> shift) + 127) / 255) << shift;
}

Pixmap MakePicture(Display* dpy, Window w, Visual* vis, int depth) {
  const unsigned char* px = ButtonRows();
  int stride = (kSize * 3 + 3) & ~3;
  XImage* img = XCreateImage(dpy, vis, depth, ZPixmap, 0, nullptr, kSize, kSize, 32, 0);
  img->data = static_cast<char*>(malloc(img->bytes_per_line * kSize));
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const unsigned char* s = px + (kSize - 1 - y) * stride + x * 3;
      unsigned long rgb = vis->red_mask | vis->green_mask | vis->blue_mask;
      unsigned long alpha = depth == 32 ? 0xFFFFFFFFul & ~rgb : 0;  // opaque
      XPutPixel(img, x, y,
                alpha | Channel(vis->red_mask, s[2]) | Channel(vis->green_mask, s[1]) |
                    Channel(vis->blue_mask, s[0]));
    }
  Pixmap pm = XCreatePixmap(dpy, w, kSize, kSize, depth);
  GC gc = XCreateGC(dpy, pm, 0, nullptr);
  XPutImage(dpy, pm, gc, img, 0, 0, 0, 0, kSize, kSize);
  XFreeGC(dpy, gc);
  XDestroyImage(img);
  return pm;
}

}  // namespace

int main(int argc, char** argv) {
  bool unmanaged = false, argb = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--unmanaged"))
      unmanaged = true;
    else if (!strcmp(argv[i], "--argb"))
      argb = true;
    else
      return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  int screen = DefaultScreen(dpy);
  Visual* vis = DefaultVisual(dpy, screen);
  int depth = DefaultDepth(dpy, screen);
  XSetWindowAttributes a;
  unsigned long mask = CWEventMask | CWOverrideRedirect;
  if (argb) {
    XVisualInfo want;
    if (!XMatchVisualInfo(dpy, screen, 32, TrueColor, &want)) return 1;
    vis = want.visual, depth = 32;
    a.colormap = XCreateColormap(dpy, RootWindow(dpy, screen), vis, AllocNone);
    a.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
  }
  // The screen, or the part of it BENCH_AREA names (WIDTHxHEIGHT+X+Y): the primary monitor,
  // where the program bounces, on a desktop with more than one.
  int left = 0, top = 0, width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  if (const char* area = getenv("BENCH_AREA"))
    if (sscanf(area, "%dx%d+%d+%d", &width, &height, &left, &top) != 4) return 2;
  int min_x = left, min_y = top, max_x = left + width - kSize, max_y = top + height - kSize;
  int x = min_x + (max_x - min_x) / 3, y = min_y + (max_y - min_y) / 2, dx = kStep, dy = kStep;

  a.override_redirect = unmanaged;
  a.event_mask = ButtonPressMask | ButtonReleaseMask;
  Window w = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, kSize, kSize, 0, depth, InputOutput,
                           vis, mask, &a);
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, w, &del, 1);
  Pixmap pm = MakePicture(dpy, w, vis, depth);
  XSetWindowBackgroundPixmap(dpy, w, pm);
  XFreePixmap(dpy, pm);
  XMapWindow(dpy, w);
  XFlush(dpy);

  bool moving = true;
  long long next_tick = NowNs() + kTickNs, exit_at = -1;
  for (;;) {
    while (XEventsQueued(dpy, QueuedAlready)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == ButtonPress) moving = false;
      if (ev.type == ButtonRelease) exit_at = NowNs() + kEndNs;
      if (ev.type == ClientMessage && ev.xclient.message_type == protocols &&
          static_cast<Atom>(ev.xclient.data.l[0]) == del)
        return 0;
    }
    long long now = NowNs();
    if (exit_at >= 0 && now >= exit_at) return 0;
    if (moving && now >= next_tick) {
      x += dx;
      XMoveWindow(dpy, w, x, y);
      y += dy;
      XMoveWindow(dpy, w, x, y);
      XFlush(dpy);
      if (x >= max_x) dx = -kStep;
      if (x <= min_x) dx = kStep;
      if (y >= max_y) dy = -kStep;
      if (y <= min_y) dy = kStep;
      next_tick += kTickNs;
      if (next_tick <= now) next_tick = now + kTickNs;
      continue;
    }
    long long due = moving ? next_tick : -1;
    if (exit_at >= 0 && (due < 0 || exit_at < due)) due = exit_at;
    // The kernel lets a poll end late by 0.1 % of its timeout (1 ms on the second before the
    // end): it waits a tick at most at a time, which keeps that under 0.05 ms.
    long long left = due - now < kTickNs ? due - now : kTickNs;
    timespec wait = {0, static_cast<long>(left)};
    pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    if (ppoll(&fd, 1, due < 0 ? nullptr : &wait, nullptr) > 0)
      XEventsQueued(dpy, QueuedAfterReading);
  }
}
