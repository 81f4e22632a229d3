/*
 * Queries an X server through the Display the caller passes in and turns the answers into plain
 * values: window ids, item lists, strings, a Rect or a Picture. Nearly everything rests on two
 * helpers: Children, which the tree walks descend with, and Property, which hands over a property
 * only if its type matches. Pixels combines Place and Read under a server grab, and its Picture
 * can be held against one from ReadBmp with Difference. Windows may vanish between two calls, so
 * failed queries become empty results; that needs IgnoreXErrors called first, as Xlib would
 * otherwise end the process.
 */
#include "Screen.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "Process.h"

namespace harness {

// Fields are read at fixed header offsets: pixel data offset at 10, width at 18, height at 22,
// bits per pixel at 28. The size check comes first, since u32 indexes without a check of its own.
std::optional<Picture> ReadBmp(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return std::uint32_t(d[at]) | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
  };
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || d[28] != 24)
    return why = path + " is not a 24-bit BMP", std::nullopt;
  Picture p;
  p.width = static_cast<int>(u32(18));
  p.height = static_cast<int>(u32(22));
  // Rows are padded to a multiple of 4 bytes: a width of 50 gives 150 bytes of pixels, (150 + 3) &
  // ~3 = 152.
  size_t off = u32(10), stride = (p.width * 3 + 3) & ~3;
  if (d.size() < off + stride * p.height) return why = path + " is cut short", std::nullopt;
  p.px.resize(p.width * p.height);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      // The file holds its rows from the bottom up and each pixel as blue, green, red; the picture
      // goes from the top down as 0xRRGGBB.
      const unsigned char* s = &d[off + (p.height - 1 - y) * stride + x * 3];
      p.px[y * p.width + x] = s[2] << 16 | s[1] << 8 | s[0];
    }
  return p;
}

std::string Difference(const Picture& got, const Picture& want) {
  // Sizes must agree before the loop below, which uses one index for both pictures.
  if (got.width != want.width || got.height != want.height)
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
  int wrong = 0, first = -1;
  for (size_t i = 0; i < want.px.size(); i++)
    if (got.px[i] != want.px[i]) wrong++, first = first < 0 ? static_cast<int>(i) : first;
  if (!wrong) return "";
  char buf[160];
  // The index is turned back into a place: with a width of 50, index 120 is (20, 2).
  std::snprintf(buf, sizeof buf, "%d pixels differ; first at (%d, %d): 0x%06x, expected 0x%06x",
                wrong, first % want.width, first / want.width, got.px[first], want.px[first]);
  return buf;
}

// The handler is one for the whole process, not per display.
void IgnoreXErrors() {
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

std::vector<Window> Children(Display* dpy, Window w) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return {};
  std::vector<Window> children(kids, kids + n);
  if (kids) XFree(kids);
  return children;
}

// Climbs parent by parent until the parent is the root. If a query fails on the way, the last
// window reached is returned.
Window TopLevel(Display* dpy, Window w) {
  Window root = DefaultRootWindow(dpy), parent = 0, ignored, *kids = nullptr;
  unsigned n;
  for (; XQueryTree(dpy, w, &ignored, &parent, &kids, &n); w = parent) {
    if (kids) XFree(kids);
    if (parent == root) break;
  }
  return w;
}

// The length limit counts 32-bit units, so 1 << 22 allows 16 MiB. An absent property or one of
// another type still returns Success, which is why the actual type is compared too.
std::optional<std::vector<long>> Property(Display* dpy, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long n, rest;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 22, False, type, &actual,
                         &format, &n, &rest, &data) != Success ||
      actual != type) {
    if (data) XFree(data);
    return std::nullopt;
  }
  std::vector<long> items;
  // Xlib hands format 32 items over as C longs, even where a long has 64 bits, so they cannot be
  // read as 32-bit integers.
  for (unsigned long i = 0; i < n; i++)
    items.push_back(format == 32 ? reinterpret_cast<long*>(data)[i] : data[i]);
  XFree(data);
  return items;
}

std::optional<std::string> Text(Display* dpy, Window w, const char* name, const char* type) {
  auto items = Property(dpy, w, name, XInternAtom(dpy, type, False));
  if (!items) return std::nullopt;
  return std::string(items->begin(), items->end());
}

std::string Class(Display* dpy, Window w) {
  XClassHint hint = {};
  if (!XGetClassHint(dpy, w, &hint)) return "";
  std::string cls = hint.res_class ? hint.res_class : "";
  XFree(hint.res_name), XFree(hint.res_class);
  return cls;
}

bool Viewable(Display* dpy, Window w) {
  XWindowAttributes a = {};
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

bool Managed(Display* dpy, Window w, int ms) {
  // The property's type is an atom of the same name, so this one serves as the type to ask for.
  Atom state = XInternAtom(dpy, "WM_STATE", False);
  return Eventually([&] { return Property(dpy, w, "WM_STATE", state).has_value(); }, ms, 5);
}

Rect Place(Display* dpy, Window w) {
  int x = 0, y = 0;
  Window child;
  XWindowAttributes a = {};
  if (!XGetWindowAttributes(dpy, w, &a)) return {};
  // The attributes give x and y relative to the parent, which may be a frame; translating the
  // window's own origin gives its place on the root.
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

Window FindNamed(Display* dpy, Window w, int width, int height) {
  for (Window kid : Children(dpy, w)) {
    XWindowAttributes a;
    // Skipping a window that is not viewable skips all below it as well: nothing under an unmapped
    // window can be viewable.
    if (!XGetWindowAttributes(dpy, kid, &a) || a.map_state != IsViewable) continue;
    char* name = nullptr;
    if (a.width == width && a.height == height && XFetchName(dpy, kid, &name)) {
      XFree(name);
      return kid;
    }
    if (Window found = FindNamed(dpy, kid, width, height)) return found;
  }
  return 0;
}

Window FindDialog(Display* dpy, const std::string& name) {
  Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  Window found = 0;
  EachBelow(dpy, DefaultRootWindow(dpy), [&](Window w, const XWindowAttributes& a) {
    char* got = nullptr;
    // EachBelow cannot be stopped early, so once a match is found the remaining calls return here.
    if (found || a.map_state != IsViewable || !XFetchName(dpy, w, &got)) return;
    bool named = name == got;
    XFree(got);
    auto types = Property(dpy, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    // The type list must hold the dialog type alone; a window without the property compares
    // unequal.
    if (named && types == std::vector<long>{static_cast<long>(dialog)}) found = w;
  });
  return found;
}

std::string DescribeNamed(Display* dpy) {
  std::ostringstream out;
  EachBelow(dpy, DefaultRootWindow(dpy), [&](Window w, const XWindowAttributes& a) {
    // The places printed are relative to each window's parent, not to the root.
    char* name = nullptr;
    if (!XFetchName(dpy, w, &name) || !name) return;
    out << " \"" << name << "\" " << a.width << "x" << a.height << "+" << a.x << "+" << a.y
        << (a.map_state == IsViewable ? "" : " (not viewable)") << ";";
    XFree(name);
  });
  return out.str();
}

std::optional<Picture> Read(Display* dpy, Window w, const Rect& r) {
  XWindowAttributes a = {};
  if (!XGetWindowAttributes(dpy, w, &a)) return std::nullopt;
  XImage* img = XGetImage(dpy, w, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  Picture p{r.width, r.height, {}};
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) p.px.push_back(XGetPixel(img, x, y));
  XDestroyImage(img);
  // TrueColor pixels are taken as 0xRRGGBB directly; the mask drops whatever lies above the 24
  // colour bits.
  if (a.visual->c_class == TrueColor) {
    for (auto& px : p.px) px &= 0xFFFFFF;
    return p;
  }
  // Otherwise a pixel is an index into the colour map. The map's keys gather the distinct values,
  // so that each is looked up once, in a single request.
  std::map<std::uint32_t, std::uint32_t> rgb;
  for (auto px : p.px) rgb[px] = 0;
  std::vector<XColor> cells;
  for (const auto& [pixel, _] : rgb) cells.push_back(XColor{pixel, 0, 0, 0, 0, 0});
  XQueryColors(dpy, a.colormap, cells.data(), static_cast<int>(cells.size()));
  // The server's channels have 16 bits, of which the upper 8 are kept: 0xFFFF becomes 0xFF.
  for (const XColor& c : cells)
    rgb[static_cast<std::uint32_t>(c.pixel)] =
        (c.red >> 8) << 16 | (c.green >> 8) << 8 | c.blue >> 8;
  for (auto& px : p.px) px = rgb[px];
  return p;
}

std::optional<Picture> Pixels(Display* dpy, Window w) {
  XGrabServer(dpy);
  Rect r = Place(dpy, w);
  std::optional<Picture> p;
  int rw = DisplayWidth(dpy, DefaultScreen(dpy)), rh = DisplayHeight(dpy, DefaultScreen(dpy));
  // A window touching the edge still counts: 50 wide at x = 590 on a root of 640 passes, at 591
  // not. A window that is gone has width 0 and is left out.
  if (r.width > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= rw && r.y + r.height <= rh)
    p = Read(dpy, w, {0, 0, r.width, r.height});
  XUngrabServer(dpy);
  // Sends the ungrab out at once; left in Xlib's buffer, it would keep the other clients stopped.
  XSync(dpy, False);
  return p;
}

bool FramesNewWindows(Display* dpy, int ms) {
  Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
  Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
  auto until = Clock::now() + milliseconds(ms);
  bool managed = false;
  for (int i = 0; !managed && Clock::now() < until; i++) {
    // Maps the probe afresh every 50 rounds of 20 ms, about once a second, since a map request
    // made before the window manager was ready may never be answered.
    if (i % 50 == 0) XUnmapWindow(dpy, probe), XMapWindow(dpy, probe), XSync(dpy, False);
    Sleep(20);
    managed = Property(dpy, probe, "WM_STATE", wm_state).has_value();
  }
  XDestroyWindow(dpy, probe);
  XSync(dpy, False);
  return managed;
}

}  // namespace harness
