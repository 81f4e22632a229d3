/*
 * Prepares the screen around the program and measures what shows there. PaintRoot gives the root a
 * known colour, and OwnPixels by default counts the pixels that differ from it, so the painting
 * has to come first. StartListed paints before it launches the program, then takes the task bar
 * entry from the window manager's client list.
 */
#include "Surroundings.h"

#include <algorithm>

namespace support {

void PaintRoot(Session& s) {
  XSetWindowBackground(s.dpy(), s.root(), kRootColour);
  XClearWindow(s.dpy(), s.root());
  // One pixel is enough, as a background pixmap repeats. It is not freed here because the root
  // property goes on naming it.
  Pixmap tile = XCreatePixmap(s.dpy(), s.root(), 1, 1,
                              static_cast<unsigned>(DefaultDepth(s.dpy(), DefaultScreen(s.dpy()))));
  GC gc = XCreateGC(s.dpy(), tile, 0, nullptr);
  XSetForeground(s.dpy(), gc, kRootColour);
  XFillRectangle(s.dpy(), tile, gc, 0, 0, 1, 1);
  XFreeGC(s.dpy(), gc);
  // Xlib takes format 32 data as an array of longs, which is the size of a Pixmap.
  XChangeProperty(s.dpy(), s.root(), XInternAtom(s.dpy(), "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&tile), 1);
  XSync(s.dpy(), False);
}

namespace {

// The windows a panel lists: the managed ones, less those that ask to be left out.
std::vector<Window> Entries(Session& s) {
  Atom skip = XInternAtom(s.dpy(), "_NET_WM_STATE_SKIP_TASKBAR", False);
  std::vector<Window> entries;
  for (long w : s.Property(s.root(), "_NET_CLIENT_LIST", XA_WINDOW).value_or(std::vector<long>{})) {
    // A window without the property has an empty state and so is kept.
    auto state = s.Property(w, "_NET_WM_STATE", XA_ATOM).value_or(std::vector<long>{});
    if (std::find(state.begin(), state.end(), static_cast<long>(skip)) == state.end())
      entries.push_back(static_cast<Window>(w));
  }
  return entries;
}

// The entries once the program's windows are up and the window manager has listed them.
std::vector<Window> SettledEntries(Session& s) {
  Eventually([&] { return !Entries(s).empty(); }, 3000, 20);
  Sleep(300);  // a second entry would come with the first
  return Entries(s);
}

}  // namespace

bool NotRoot(unsigned long px) { return px != kRootColour; }

int OwnPixels(Session& s, Rect area, Rect except, bool (*counts)(unsigned long)) {
  // Clips the area to the screen: one at x = -10, 50 wide, is read from 0 to 40.
  int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  int x1 = std::min(area.x + area.width, s.width()),
      y1 = std::min(area.y + area.height, s.height());
  if (x0 >= x1 || y0 >= y1) return 0;  // all of it off the screen
  auto seen = s.Read(s.root(), {x0, y0, x1 - x0, y1 - y0});
  // A failed read gives -1, which stays distinct from a count of 0.
  if (!seen) return -1;
  int own = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      bool in_main = x >= except.x && x < except.x + except.width && y >= except.y &&
                     y < except.y + except.height;
      // The picture starts at x0, y0, while x and y are root coordinates, as except is.
      if (!in_main && counts(seen->px[(y - y0) * seen->width + x - x0])) own++;
    }
  return own;
}

// A failed assertion returns from this function only and leaves *entry unwritten, so the caller
// has to check for a fatal failure before using it.
void StartListed(Session& s, const Mode& mode, Window* entry, Wm wm) {
  ASSERT_TRUE(s.Start(640, 480, wm));
  PaintRoot(s);
  s.Launch(mode.args);
  ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  std::vector<Window> entries = SettledEntries(s);
  ASSERT_EQ(entries.size(), 1u) << s.Missing();
  *entry = entries[0];
}

Window MapUnmanaged(Session& s, Rect r, unsigned long colour) {
  XSetWindowAttributes a = {};
  // Keeps a window manager from framing or moving the window, so it lies exactly at r.
  a.override_redirect = True;
  a.background_pixel = colour;
  Window w = XCreateWindow(s.dpy(), s.root(), r.x, r.y, static_cast<unsigned>(r.width),
                           static_cast<unsigned>(r.height), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(s.dpy(), w);
  XSync(s.dpy(), False);
  return w;
}

}  // namespace support
