/*
 * Plays the user through XTest, whose events the server treats as a device's, and the window
 * manager or task bar through client messages. Each function syncs before it returns, so the
 * server has handled the requests by then, though the program may not have reacted yet.
 */
#include "Input.h"

#include <X11/extensions/XTest.h>

#include "Process.h"
#include "Screen.h"

namespace harness {

void MoveTo(Display* dpy, int x, int y) {
  XTestFakeMotionEvent(dpy, 0, x, y, CurrentTime);
  XSync(dpy, False);
}

bool PassesPointer(Display* dpy, int ms) {
  Window root = DefaultRootWindow(dpy), r, child;
  int x, y, wx, wy;
  unsigned mask;
  XQueryPointer(dpy, root, &r, &child, &x, &y, &wx, &wy, &mask);
  // Override-redirect keeps a window manager from framing the probe. It stays a direct child of
  // the root, which the comparison with `child` needs.
  XSetWindowAttributes unmanaged{};
  unmanaged.override_redirect = True;
  Window probe = XCreateWindow(dpy, root, 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &unmanaged);
  XMapRaised(dpy, probe);
  // Inside the probe, which covers 0,0 to 9,9.
  MoveTo(dpy, 5, 5);
  bool in = false;
  for (auto until = Clock::now() + milliseconds(ms); !in && Clock::now() < until; Sleep(20)) {
    int u, v;
    XQueryPointer(dpy, root, &r, &child, &u, &v, &wx, &wy, &mask);
    in = child == probe;
  }
  XDestroyWindow(dpy, probe);
  MoveTo(dpy, x, y);
  return in;
}

void Button(Display* dpy, unsigned button, bool down) {
  XTestFakeButtonEvent(dpy, button, down, CurrentTime);
  XSync(dpy, False);
}

void Key(Display* dpy, KeySym sym, bool down) {
  XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
  XSync(dpy, False);
}

void PressAtCentre(Display* dpy, Window w, unsigned button) {
  XGrabServer(dpy);
  Rect r = Place(dpy, w);
  XTestFakeMotionEvent(dpy, 0, r.x + r.width / 2, r.y + r.height / 2, CurrentTime);
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XUngrabServer(dpy);
  XSync(dpy, False);
}

void SendClose(Display* dpy, Window w) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XSync(dpy, False);
}

void AskManager(Display* dpy, Window w, const char* type, const std::vector<long>& data) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, type, False);
  e.xclient.format = 32;
  for (size_t i = 0; i < data.size() && i < 5; i++) e.xclient.data.l[i] = data[i];
  // These masks on the root bring the message to the window manager, which selects for
  // substructure redirection there.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XSync(dpy, False);
}

}  // namespace harness
