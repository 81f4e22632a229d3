// The windows: the program's own, unmanaged, and the application window that a window manager
// manages for them; their properties, all set before a window is mapped; their moves, kept for
// the move writer; showing them; and making them anew when the compositing manager comes or
// goes.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "X11Backend.h"

namespace backend::x11 {

void X11Backend::SetAppTitle(const std::string& t) {
  title = t;
  if (app_window) SetNames(app_window, title);
  for (const Win& win : wins) SetNames(win.w, title);
}

WindowId X11Backend::CreateWindow(int left, int top, int width, int height, bool border,
                                  const std::string&) {
  if (!app_window) MakeAppWindow();
  if (wins.empty()) window_look = LookNow();  // the compositing manager is known by now
  Win win;
  win.x = left, win.y = top, win.width = width, win.height = height;
  win.mask = kEvents;
  win.border = border;
  writer.Reserve(wins.size() + 1);
  wins.push_back(std::move(win));
  MakeWindow(wins.back());
  return static_cast<WindowId>(wins.size());
}

// `win`'s X window, made in window_look where the program has put it, with its properties and
// its picture; not mapped.
void X11Backend::MakeWindow(Win& win) {
  const Area& m = Monitor();
  win.w = xcb_generate_id(conn);
  // In the order of their bits: background, border, override-redirect, events, colour map.
  std::uint32_t values[] = {PixelOf(window_look, 0xFFFFFFFF), 0, 1, win.mask, window_look.colormap};
  xcb_create_window(conn, window_look.depth, win.w, root,
                    static_cast<std::int16_t>(m.x + scale.ToDevice(win.x)),
                    static_cast<std::int16_t>(m.y + scale.ToDevice(win.y)),
                    static_cast<std::uint16_t>(scale.ToDevice(win.width)),
                    static_cast<std::uint16_t>(scale.ToDevice(win.height)), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, window_look.visual->visual_id,
                    XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                        XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                    values);
  SetClassAndPid(win.w);
  SetNames(win.w, title);
  SetProperty(win.w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &app_window);
  SetAtoms(win.w, k_NET_WM_WINDOW_TYPE, {k_NET_WM_WINDOW_TYPE_UTILITY});
  // Where a window manager lists unmanaged windows too (sway), task bars still show only the
  // application window.
  SetAtoms(win.w, k_NET_WM_STATE, {k_NET_WM_STATE_SKIP_TASKBAR, k_NET_WM_STATE_SKIP_PAGER});
  // A borderless picture casts no shadow, as on Windows: picom (and compton) draw one around
  // every window, unmanaged ones too, unless told not to.
  std::uint32_t no_shadow = 0;
  SetProperty(win.w, atoms[k_COMPTON_SHADOW], XCB_ATOM_CARDINAL, 32, 1, &no_shadow);
  if (window_opacity)  // no shadow from mutter on Xwayland (ChooseLooks)
    SetProperty(win.w, atoms[k_NET_WM_WINDOW_OPACITY], XCB_ATOM_CARDINAL, 32, 1, &window_opacity);
  SetMotifBorder(win);
  Paint(win);
}

// A compositing manager came or went (CompositorChanged): the program's windows are made anew
// in the look that now costs least and shows no shadow (ChooseLooks), each put just above the
// one it replaces, which then goes. Not while a button is held on one of them, whose press
// grabbed the pointer for that window: then with the release (Hold).
void X11Backend::FollowCompositor() {
  if (wins.empty() || held || LookNow().visual == window_look.visual) return;
  window_look = LookNow();
  for (size_t i = 0; i < wins.size(); i++) {
    Win& win = wins[i];
    xcb_window_t old = win.w;
    MakeWindow(win);
    if (win.shown) {
      std::uint32_t above[] = {old, XCB_STACK_MODE_ABOVE};
      xcb_configure_window(conn, win.w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                           above);
      if (!minimised) xcb_map_window(conn, win.w);
    }
    xcb_destroy_window(conn, old);
    if (win.shown) CheckLater(static_cast<WindowId>(i + 1), false, ShownText(win));
  }
}

// The window a window manager manages and a task bar lists: 1 x 1, nothing drawn, no frame.
void X11Backend::MakeAppWindow() {
  const Area& m = Monitor();
  app_window = xcb_generate_id(conn);
  std::uint32_t values[] = {0, 0, kAppEvents, app_look.colormap};
  xcb_create_window(conn, app_look.depth, app_window, root, static_cast<std::int16_t>(m.x),
                    static_cast<std::int16_t>(m.y), 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    app_look.visual->visual_id,
                    XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                    values);
  // A normal window, and only that: Plasma's task manager lists no window whose types include a
  // utility. Where the manager frames it all the same (awesome's titlebar), Frame.cpp keeps the
  // frame out of sight.
  SetManaged(app_window, title, m.x, m.y, 1, 1, {k_NET_WM_WINDOW_TYPE_NORMAL});
  std::uint32_t motif[5] = {2, 0, 0, 0, 0};  // decorations given: none
  SetProperty(app_window, atoms[k_MOTIF_WM_HINTS], atoms[k_MOTIF_WM_HINTS], 32, 5, motif);
  std::string command = StartCommand();
  if (!command.empty())
    SetProperty(app_window, XCB_ATOM_WM_COMMAND, XCB_ATOM_STRING, 8, command.size(),
                command.data());
}

// Clicks pass through the application window. Where a compositing manager runs, its fully
// transparent pixel shows nothing (and some compositors, sway among them, never show a window
// whose shape is empty); without one, an empty bounding shape shows nothing, and so it gets one
// when that compositor ends (CompositorChanged). Its icon, made before, comes once it is on its
// way to the screen: a task bar takes it when it changes. It is shown once the window manager's
// name has come (AskManagerName), which the wait takes in meanwhile.
void X11Backend::ShowAppWindow() {
  app_show_waits = !TakeManagerName();
  if (app_show_waits) return;
  // In the task bar, but in no pager: a pager would draw it as a dot. Not under fvwm, which takes
  // that for leaving it out of its window list too, and so out of its task bar (FvwmIconMan); it
  // frames the window, which then goes out of sight, out of its pager's view too (Frame.cpp).
  if (manager != "FVWM") SetAtoms(app_window, k_NET_WM_STATE, {k_NET_WM_STATE_SKIP_PAGER});
  // Its one column is the shadow of a window of no width: GNOME Shell's overview draws the
  // application's icon at the size of each window it shows, and for a window of no size none.
  // Not under Enlightenment, which shows no window of no size: it lists it, but gives it no
  // WM_STATE and never the focus, and so its close key never reaches it.
  if (manager != "Enlightenment") {
    std::uint32_t extents[4] = {1, 0, 0, 0};  // left, right, top, bottom
    SetProperty(app_window, atoms[k_GTK_FRAME_EXTENTS], XCB_ATOM_CARDINAL, 32, 4, extents);
  }
  app_see_through = app_look.depth == 32 && compositor;
  ClearShape(app_window, !app_see_through);
  xcb_map_window(conn, app_window);
  // No border either: a window manager that gives its frames one (awesome) takes the border the
  // window asks for once it manages it, which it does on the map just sent.
  std::uint32_t no_border = 0;
  xcb_configure_window(conn, app_window, XCB_CONFIG_WINDOW_BORDER_WIDTH, &no_border);
  app_shown = true;
  xcb_flush(conn);
  SetIcon(app_window);
}

// The window manager's name, asked with the monitors (AskManagerName): whether it has come,
// taken in if it has.
bool X11Backend::TakeManagerName() {
  void* reply = nullptr;
  if (manager_asked && Came(*manager_asked, &reply)) {
    manager_asked.reset();
    Owned<xcb_get_property_reply_t> name(static_cast<xcb_get_property_reply_t*>(reply));
    if (name)
      manager.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                     xcb_get_property_value_length(name.get()));
  }
  return !manager_asked;
}

void X11Backend::MapRaised(xcb_window_t w) {
  std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_map_window(conn, w);
}

void X11Backend::SetManaged(xcb_window_t w, const std::string& name, int x, int y, int width,
                            int height, std::initializer_list<Atom> types) {
  SetNames(w, name);
  // WM_NORMAL_HINTS: the place and size given by the user and the program, and the only size.
  enum { kUSPosition = 1, kUSSize = 2, kPPosition = 4, kPSize = 8, kPMinSize = 16, kPMaxSize = 32 };
  std::int32_t size[18] = {kUSPosition | kPPosition | kUSSize | kPSize | kPMinSize | kPMaxSize,
                           x,
                           y,
                           width,
                           height,
                           width,
                           height,
                           width,
                           height};
  SetProperty(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size);
  // WM_HINTS: it takes the input, starts in the normal state, in the application's group.
  enum { kInputHint = 1, kStateHint = 2, kWindowGroupHint = 64, kNormalState = 1 };
  std::uint32_t hints[9] = {
      kInputHint | kStateHint | kWindowGroupHint, 1, kNormalState, 0, 0, 0, 0, 0, app_window};
  SetProperty(w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
  SetClassAndPid(w);
  // The machine the client runs on, which _NET_WM_PID needs.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    SetProperty(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, std::strlen(host), host);
  xcb_atom_t protocols[] = {atoms[kWM_DELETE_WINDOW], atoms[k_NET_WM_PING]};
  SetProperty(w, atoms[kWM_PROTOCOLS], XCB_ATOM_ATOM, 32, 2, protocols);
  SetAtoms(w, k_NET_WM_WINDOW_TYPE, types);
  SetIcon(w);
}

// Whose window it is: the program's class and its process.
void X11Backend::SetClassAndPid(xcb_window_t w) {
  static const char cls[] = "pocklewit\0Pocklewit";
  SetProperty(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  SetProperty(w, atoms[k_NET_WM_PID], XCB_ATOM_CARDINAL, 32, 1, &pid);
}

void X11Backend::SetNames(xcb_window_t w, const std::string& name) {
  SetProperty(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, name.size(), name.data());
  SetProperty(w, atoms[k_NET_WM_NAME], atoms[kUTF8_STRING], 8, name.size(), name.data());
  SetProperty(w, XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, name.size(), name.data());
  SetProperty(w, atoms[k_NET_WM_ICON_NAME], atoms[kUTF8_STRING], 8, name.size(), name.data());
}

// Made once the application window is shown (MakeIcon): nothing before.
void X11Backend::SetIcon(xcb_window_t w) {
  if (!icon.empty())
    SetProperty(w, atoms[k_NET_WM_ICON], XCB_ATOM_CARDINAL, 32, icon.size(), icon.data());
}

void X11Backend::SetAtoms(xcb_window_t w, Atom property, std::initializer_list<Atom> values) {
  xcb_atom_t list[4];
  size_t n = 0;
  for (Atom v : values) list[n++] = atoms[v];
  SetProperty(w, atoms[property], XCB_ATOM_ATOM, 32, n, list);
}

// In pieces that each fit in one request, the first replacing what was there, the others
// appended to it: a request beyond the server's size would end the connection.
void X11Backend::SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format,
                             size_t n, const void* data) {
  const size_t unit = static_cast<size_t>(format / 8), per = RequestRoom() / unit;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  size_t done = 0;
  do {
    size_t k = std::min(per, n - done);
    xcb_change_property(conn, done ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, w, property,
                        type, static_cast<std::uint8_t>(format), static_cast<std::uint32_t>(k),
                        bytes + done * unit);
    done += k;
  } while (done < n);
}

void X11Backend::SetBorder(WindowId id, bool border) {
  Win* win = Find(id);
  if (!win) return;
  win->border = border;
  SetMotifBorder(*win);
}

void X11Backend::SetMotifBorder(const Win& win) {
  // flags (decorations given), functions, decorations, input mode, status
  std::uint32_t motif[5] = {2, 0, win.border ? 1u : 0u, 0, 0};
  SetProperty(win.w, atoms[k_MOTIF_WM_HINTS], atoms[k_MOTIF_WM_HINTS], 32, 5, motif);
}

void X11Backend::SetBounds(WindowId id, int left, int top, int width, int height) {
  Win* win = Find(id);
  if (!win) return;
  bool moved = left != win->x || top != win->y;
  bool sized = width != win->width || height != win->height;
  win->x = left, win->y = top, win->width = width, win->height = height;
  if (!moved && !sized) return;
  // Moving again: the move's own notification would wake us.
  if (watching_destroy) WatchDestroy(false);
  const Area& m = Monitor();
  auto x = static_cast<std::uint32_t>(m.x + scale.ToDevice(left));
  auto y = static_cast<std::uint32_t>(m.y + scale.ToDevice(top));
  if (sized)
    writer.Move(win->w,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                    XCB_CONFIG_WINDOW_HEIGHT,
                {x, y, static_cast<std::uint32_t>(scale.ToDevice(width)),
                 static_cast<std::uint32_t>(scale.ToDevice(height))});
  else
    writer.Move(win->w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {x, y});
}

void X11Backend::Show(WindowId id) {
  Win* win = Find(id);
  if (!win) return;
  // Before anything is mapped, what cannot be made shows nothing: made with the monitors, unless
  // the icon came after them.
  if (!app_shown && icon.empty()) MakeIcon();
  MapRaised(win->w);
  win->shown = true;
  if (!app_shown) ShowAppWindow();
  CheckLater(id, false, ShownText(*win));
}

std::string X11Backend::ShownText(const Win& win) {
  return "a window of " + SizeText(win.width, win.height) + " pixels with its picture";
}

// Pressing a button already grabs the pointer for the window until every button is up, so
// releases reach it wherever the pointer is; the platform decides what a release means.
void X11Backend::SetCapture(WindowId, bool) {}

}  // namespace backend::x11
