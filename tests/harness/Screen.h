// The screen read back as a user sees it, through our own connection to the X server: the tree of
// windows, their places and properties, their pixels; and the pictures they are compared with.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// A picture as 0xRRGGBB, row by row from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> px;
};

// A 24-bit BMP file; nothing (and why in `why`) if it is not one.
std::optional<Picture> ReadBmp(const std::string& path, std::string& why);
// How pixels read back differ from a picture: "" if they are the same, else how many differ and
// the first, or that the sizes differ.
std::string Difference(const Picture& got, const Picture& want);

// Makes X errors on `dpy` (about a window that went away meanwhile) harmless: Xlib's default
// ends the process.
void IgnoreXErrors();

// The children of `w`, from the bottom of the stack to the top.
std::vector<Window> Children(Display* dpy, Window w);
// The child of the root that holds `w`: a window manager's frame, or `w` itself.
Window TopLevel(Display* dpy, Window w);

// Calls `f(window, attributes)` for every window below `w`, depth first.
template <class F>
void EachBelow(Display* dpy, Window w, F&& f) {
  for (Window kid : Children(dpy, w)) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, kid, &a)) f(kid, a);
    EachBelow(dpy, kid, f);
  }
}

// A window's property's items (bytes for format 8, longs for format 32), or nothing if absent.
std::optional<std::vector<long>> Property(Display* dpy, Window w, const char* name, Atom type);
// The same, as text.
std::optional<std::string> Text(Display* dpy, Window w, const char* name, const char* type);
// Its WM_CLASS class ("Pocklewit"), or "".
std::string Class(Display* dpy, Window w);
// Whether it is mapped and all its ancestors are.
bool Viewable(Display* dpy, Window w);
// Whether the window manager has taken `w` on (set its WM_STATE) within `ms`.
bool Managed(Display* dpy, Window w, int ms = 5000);

// Its place, root-relative; all zero if it is gone.
Rect Place(Display* dpy, Window w);

// A viewable window with a name of that size, below `w`; 0 if none.
Window FindNamed(Display* dpy, Window w, int width, int height);
// A viewable dialog (a message box) named `name` below the root; 0 if none.
Window FindDialog(Display* dpy, const std::string& name);
// The named windows, their sizes, places and whether viewable: for messages.
std::string DescribeNamed(Display* dpy);

// What `w` shows in `r` (relative to it), as 0xRRGGBB: through its colour map on a screen that
// has one.
std::optional<Picture> Read(Display* dpy, Window w, const Rect& r);
// The window's pixels, read while the server is held so that it cannot move meanwhile; nothing
// if it is not wholly on the root.
std::optional<Picture> Pixels(Display* dpy, Window w);

// Waits until a window manager frames new windows: it may announce itself before it is ready,
// and a window mapped meanwhile can stay unmanaged and unmapped. Whether it did within `ms`.
bool FramesNewWindows(Display* dpy, int ms);

}  // namespace harness
