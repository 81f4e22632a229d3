// The connection, the windows, input and the wait.
//
// Each window keeps its picture on the server as its background pixmap, so moves and exposures
// repaint with no work here, and a window selects only the events the platform needs: mouse
// buttons, the pointer leaving while a button is held, and its own end while it stands still.
// The wait sleeps in poll on the connection and on a timer set to the deadline itself, to the
// nanosecond: a tick while bouncing is then its two moves in one write, the timer set, and one
// poll.
#include "X11Backend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr std::uint32_t kEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
// Only while a button is held does the pointer leaving matter; selecting it always would wake the
// program each time the moving window slips out from under a resting pointer.
constexpr std::uint32_t kHeldEvents = kEvents | XCB_EVENT_MASK_LEAVE_WINDOW;
// A window that moves learns of its end from the next move's error; one that stands still is
// told by the server. Selecting that while moving would cost a wakeup per move.
constexpr std::uint32_t kStillEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// A wait at least this long means nothing moves meanwhile.
constexpr std::chrono::milliseconds kStill(100);
constexpr std::uint32_t kAppEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;

// Core protocol errors the backend tells apart.
constexpr int kBadWindow = 3, kBadAlloc = 11;

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Why a connection failed, where it is not the server's doing: xcb closes the connection when
// it cannot get the memory for what it reads.
const char* ShortOfMemory(xcb_connection_t* conn) {
  return xcb_connection_has_error(conn) == XCB_CONN_CLOSED_MEM_INSUFFICIENT ? ": out of memory"
                                                                            : "";
}

const xcb_visualtype_t* FindVisual(const xcb_screen_t* scr, int depth, xcb_visualid_t id) {
  for (auto d = xcb_screen_allowed_depths_iterator(scr); d.rem; xcb_depth_next(&d)) {
    if (depth && d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (id ? v.data->visual_id == id : v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
        return v.data;
  }
  return nullptr;
}

}  // namespace

X11Backend::X11Backend() {
  conn = xcb_connect(nullptr, &screen);
  // A screen the server does not have (":0.5") is no display either.
  if (xcb_connection_has_error(conn) || screen >= xcb_setup_roots_length(xcb_get_setup(conn))) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "pocklewit: cannot open display \"%s\"%s\n", name ? name : "",
                 ShortOfMemory(conn));
    std::exit(1);
  }
  // Asked now, answered when first needed: one round trip for all of them, while the program
  // reads its resources.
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
                                   compositor.c_str()};
  PrefetchExtensions();
  for (int i = 0; i < kAtomCount; i++)
    atom_cookies[i] =
        xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  xcb_flush(conn);

  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen; i++) xcb_screen_next(&it);
  scr = it.data;
  root = scr->root;
  plain = {FindVisual(scr, 0, scr->root_visual), scr->root_depth, scr->default_colormap};
  // A compositing manager draws a shadow around an opaque unmanaged window, but not around one
  // with an alpha channel: ours is always opaque.
  if (const xcb_visualtype_t* argb = FindVisual(scr, 32, 0)) {
    opaque = {argb, 32, xcb_generate_id(conn)};
    xcb_create_colormap(conn, XCB_COLORMAP_ALLOC_NONE, opaque.colormap, root, argb->visual_id);
  } else {
    opaque = plain;
  }
  // Without a descriptor to spare for it (ulimit -n), the wait counts from the last clock read.
  timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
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
  if (!monitor) monitor = PrimaryMonitor();
  return *monitor;
}

Size X11Backend::ScreenSize() { return {Monitor().width, Monitor().height}; }

std::chrono::nanoseconds X11Backend::Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return last_now = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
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
        std::uint32_t argb = 0;
        for (int c = 0; c < 4; c++)
          argb |= static_cast<std::uint32_t>((sum[c] + n / 2) / n) << (8 * c);
        icon.push_back(argb);
      }
  }
  if (app) SetIcon(app);
}

WindowId X11Backend::CreateWindow(int left, int top, int width, int height, bool border,
                                  const std::string&) {
  if (!app) MakeApp();
  const Area& m = Monitor();
  xcb_window_t w = xcb_generate_id(conn);
  // In the order of their bits: background, border, override-redirect, events, colour map.
  std::uint32_t values[] = {PixelOf(opaque, 0xFFFFFFFF), 0, 1, kEvents, opaque.colormap};
  xcb_create_window(conn, opaque.depth, w, root, static_cast<std::int16_t>(m.x + left),
                    static_cast<std::int16_t>(m.y + top), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    opaque.visual->visual_id,
                    XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                        XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                    values);
  SetOwner(w);
  SetNames(w, title);
  SetProperty(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &app);
  SetAtoms(w, kNetWmType, {kNetWmTypeUtility});
  // Where a window manager lists unmanaged windows too (sway), task bars still show only the
  // application window.
  SetAtoms(w, kNetWmState, {kNetWmStateSkipTaskbar, kNetWmStateSkipPager});
  wins.push_back({w, left, top, width, height, kEvents});
  SetBorder(static_cast<WindowId>(wins.size()), border);
  return static_cast<WindowId>(wins.size());
}

// The window a window manager manages and a task bar lists: 1 x 1, nothing drawn, no frame.
void X11Backend::MakeApp() {
  const Area& m = Monitor();
  app = xcb_generate_id(conn);
  std::uint32_t values[] = {0, 0, kAppEvents, opaque.colormap};
  xcb_create_window(
      conn, opaque.depth, app, root, static_cast<std::int16_t>(m.x), static_cast<std::int16_t>(m.y),
      1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, opaque.visual->visual_id,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
  SetManaged(app, title, m.x, m.y, 1, 1, kNetWmTypeNormal);
  std::uint32_t motif[5] = {2, 0, 0, 0, 0};  // decorations given: none
  SetProperty(app, atoms[kMotifHints], atoms[kMotifHints], 32, 5, motif);
  // The command that started it, each argument ended by a null.
  std::string command;
  for (int i = 0; i < saved_argc && saved_argv[i]; i++) command.append(saved_argv[i]) += '\0';
  if (!command.empty())
    SetProperty(app, XCB_ATOM_WM_COMMAND, XCB_ATOM_STRING, 8, command.size(), command.data());
}

// Clicks pass through the application window. Where a compositing manager runs, its fully
// transparent pixel shows nothing (and some compositors, sway among them, never show a window
// whose shape is empty); without one, an empty bounding shape shows nothing. Answered after the
// program's window is on its way to the screen.
void X11Backend::ShowApp() {
  xcb_flush(conn);
  bool transparent = opaque.depth == 32 && CompositorRuns();
  ClearShape(app, !transparent);
  xcb_map_window(conn, app);
  app_shown = true;
}

void X11Backend::MapRaised(xcb_window_t w) {
  std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_map_window(conn, w);
}

void X11Backend::SetManaged(xcb_window_t w, const std::string& name, int x, int y, int width,
                            int height, int type) {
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
      kInputHint | kStateHint | kWindowGroupHint, 1, kNormalState, 0, 0, 0, 0, 0, app};
  SetProperty(w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
  SetOwner(w);
  // The machine the client runs on, which _NET_WM_PID needs.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    SetProperty(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, std::strlen(host), host);
  xcb_atom_t protocols[] = {atoms[kDeleteWindow], atoms[kPing]};
  SetProperty(w, atoms[kProtocols], XCB_ATOM_ATOM, 32, 2, protocols);
  SetAtoms(w, kNetWmType, {type});
  SetIcon(w);
}

// Whose window it is: the program's class and its process.
void X11Backend::SetOwner(xcb_window_t w) {
  static const char cls[] = "pocklewit\0Pocklewit";
  SetProperty(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  SetProperty(w, atoms[kNetWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid);
}

void X11Backend::SetNames(xcb_window_t w, const std::string& name) {
  SetProperty(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, name.size(), name.data());
  SetProperty(w, atoms[kNetWmName], atoms[kUtf8String], 8, name.size(), name.data());
  SetProperty(w, XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, name.size(), name.data());
  SetProperty(w, atoms[kNetWmIconName], atoms[kUtf8String], 8, name.size(), name.data());
}

void X11Backend::SetIcon(xcb_window_t w) {
  if (!icon.empty())
    SetProperty(w, atoms[kNetWmIcon], XCB_ATOM_CARDINAL, 32, icon.size(), icon.data());
}

void X11Backend::SetAtoms(xcb_window_t w, int property, std::initializer_list<int> values) {
  xcb_atom_t list[4];
  size_t n = 0;
  for (int v : values) list[n++] = atoms[v];
  SetProperty(w, atoms[property], XCB_ATOM_ATOM, 32, n, list);
}

void X11Backend::SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format,
                             size_t n, const void* data) {
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, property, type,
                      static_cast<std::uint8_t>(format), static_cast<std::uint32_t>(n), data);
}

void X11Backend::SetBorder(WindowId id, bool border) {
  Win* win = Find(id);
  if (!win) return;
  // flags (decorations given), functions, decorations, input mode, status
  std::uint32_t motif[5] = {2, 0, border ? 1u : 0u, 0, 0};
  SetProperty(win->w, atoms[kMotifHints], atoms[kMotifHints], 32, 5, motif);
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
  auto x = static_cast<std::uint32_t>(m.x + left), y = static_cast<std::uint32_t>(m.y + top);
  if (sized)
    Move(win->w,
         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
             XCB_CONFIG_WINDOW_HEIGHT,
         {x, y, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
  else
    Move(win->w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {x, y});
}

void X11Backend::Move(xcb_window_t w, std::uint16_t mask,
                      std::initializer_list<std::uint32_t> values) {
  // xcb tells replies apart by 16-bit sequence numbers: it must see one well within every 65536
  // requests. Asked through xcb, which takes the socket back for it.
  if (++since_reply == 16384) {
    since_reply = 0;
    xcb_discard_reply(conn, xcb_get_input_focus(conn).sequence);
  }
  if (!own_socket) {
    std::uint64_t sent;
    auto give_back = [](void* self) {
      auto* backend = static_cast<X11Backend*>(self);
      backend->WriteMoves();
      backend->own_socket = false;
    };
    own_socket = xcb_take_socket(conn, give_back, this, 0, &sent);
  }
  if (!own_socket) {
    xcb_configure_window(conn, w, mask, std::data(values));
    return;
  }
  // ConfigureWindow: opcode, length in words, window, value mask, values.
  struct {
    std::uint8_t opcode = XCB_CONFIGURE_WINDOW, pad = 0;
    std::uint16_t length;
    std::uint32_t window;
    std::uint16_t mask, pad2 = 0;
  } head = {.length = static_cast<std::uint16_t>(3 + values.size()), .window = w, .mask = mask};
  static_assert(sizeof head == 12);
  size_t at = moves.size();
  moves.resize(at + 3);
  std::memcpy(&moves[at], &head, sizeof head);
  moves.insert(moves.end(), values);
  move_count++;
}

// Written in one call where the socket takes them all, the rest by xcb, which waits for room.
void X11Backend::WriteMoves() {
  if (!move_count) return;
  size_t size = moves.size() * 4;
  ssize_t n = send(xcb_get_file_descriptor(conn), moves.data(), size, MSG_NOSIGNAL);
  // A connection that failed is noticed when next read: nothing more to write to it.
  bool failed = n < 0 && errno != EAGAIN && errno != EINTR;
  size_t done = n > 0 ? static_cast<size_t>(n) : 0;
  iovec rest = {reinterpret_cast<std::uint8_t*>(moves.data()) + done, size - done};
  // Told of the requests either way, so that it counts them.
  xcb_writev(conn, &rest, done < size && !failed ? 1 : 0, move_count);
  moves.clear();
  move_count = 0;
}

bool X11Backend::Flush() {
  WriteMoves();
  return xcb_flush(conn) > 0;
}

void X11Backend::SetPixels(WindowId id, PixelView p) {
  Win* win = Find(id);
  if (!win) return;
  SetBackground(win->w, opaque, p);
  // A compositing manager shows the window from what it fetched of its pixmap after each damage
  // report; mutter, when busy, was seen to go on showing the old picture of a still window for
  // good, its new pixels never fetched. A change of size makes it take the window's pixmap
  // afresh: a line more and back, in one flush, so that nothing of it is ever painted.
  if (win->shown && CompositorRuns()) {
    std::uint32_t taller = static_cast<std::uint32_t>(win->height + 1);
    std::uint32_t height = static_cast<std::uint32_t>(win->height);
    xcb_configure_window(conn, win->w, XCB_CONFIG_WINDOW_HEIGHT, &taller);
    xcb_configure_window(conn, win->w, XCB_CONFIG_WINDOW_HEIGHT, &height);
  }
  // A window not yet shown is checked when it is, in the same round trip.
  if (win->shown) Check("a picture of " + SizeText(p.width, p.height) + " pixels");
}

void X11Backend::Show(WindowId id) {
  Win* win = Find(id);
  if (!win) return;
  MapRaised(win->w);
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
    if (!Flush()) LostConnection();
    bool handled = false;  // events handled here may have asked something of the server
    while (xcb_generic_event_t* ev = NextQueued()) {
      std::optional<Event> e = Translate(ev);
      std::free(ev);
      if (e) return e;
      handled = true;
    }
    if (handled) continue;
    // The loop read the clock just before it asked to wait: nothing to read again here. Past the
    // deadline already, what came meanwhile is still taken in.
    if (deadline && *deadline <= last_now) {
      if (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
        queued.push_back(ev);
        continue;
      }
      return std::nullopt;
    }
    if (still != (!deadline || *deadline - last_now >= kStill)) {
      Watch(!still);
      continue;  // flushed at the top
    }
    if (deadline && deadline != armed && timer >= 0) {
      // Zero would disarm the timer: the earliest time there is, then.
      auto ns = std::max<std::int64_t>(deadline->count(), 1);
      itimerspec at = {{0, 0}, {ns / 1000000000, ns % 1000000000}};
      timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
      armed = deadline;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {timer, POLLIN, 0}};
    int ready;
    if (deadline && timer < 0) {
      auto ns = (*deadline - last_now).count();
      timespec left = {ns / 1000000000, ns % 1000000000};
      if ((ready = ppoll(fds, 1, &left, nullptr)) == 0) return std::nullopt;
    } else {
      ready = poll(fds, deadline ? 2 : 1, -1);
    }
    if (ready < 0) continue;  // a signal
    if (fds[0].revents) {
      if (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) queued.push_back(ev);
      if (xcb_connection_has_error(conn)) LostConnection();
    } else if (fds[1].revents) {
      return std::nullopt;
    }
  }
}

WindowId X11Backend::IdOf(xcb_window_t w) {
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

void* X11Backend::AnswerTo(unsigned sequence) {
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  xcb_flush(conn);
  // Done at once when the connection is gone, even when it went while reading.
  while (!xcb_poll_for_reply(conn, sequence, &reply, &error) && !xcb_connection_has_error(conn)) {
    pollfd fd = {xcb_get_file_descriptor(conn), POLLIN, 0};
    poll(&fd, 1, -1);
  }
  std::free(error);
  return reply;
}

xcb_generic_event_t* X11Backend::NextQueued() {
  if (queued.empty()) return xcb_poll_for_queued_event(conn);
  xcb_generic_event_t* ev = queued.front();
  queued.pop_front();
  return ev;
}

// A failed request is no reason to end the program: a window of ours that another client
// destroyed is as good as closed, and a creation the server refused is reported by the next
// Check().
void X11Backend::Error(const xcb_generic_error_t& e) {
  if (e.error_code == kBadWindow) {
    if (WindowId id = IdOf(e.resource_id)) pending.push_back(Close(id));
  } else if (!refused_request && (e.error_code == kBadAlloc || e.major_code == XCB_CREATE_WINDOW ||
                                  e.major_code == XCB_CREATE_PIXMAP)) {
    refused_request = e.major_code;
    refused_error = e.error_code;
  }
}

void X11Backend::Check(const std::string& what) {
  // The reply comes after every error of the requests before it.
  Answer<xcb_get_input_focus_reply_t>(xcb_get_input_focus(conn));
  if (xcb_connection_has_error(conn)) LostConnection();
  for (xcb_generic_event_t* ev; (ev = xcb_poll_for_queued_event(conn));) {
    if (ev->response_type) {
      queued.push_back(ev);
      continue;
    }
    Error(*reinterpret_cast<xcb_generic_error_t*>(ev));
    std::free(ev);
  }
  if (!refused_request) return;
  int error = refused_error;
  refused_request = refused_error = 0;
  throw std::runtime_error("the X server could not make " + what +
                           (error == kBadAlloc ? ": it is out of memory" : ""));
}

// Nothing can be shown or asked any more: the one thing left is to say so and end.
void X11Backend::LostConnection() {
  std::fprintf(stderr, "pocklewit: the connection to the X server is lost%s\n",
               ShortOfMemory(conn));
  std::exit(1);
}

void X11Backend::Select() {
  for (Win& win : wins) {
    std::uint32_t mask = (held ? kHeldEvents : kEvents) | (still ? kStillEvents : 0);
    if (mask != win.mask)
      xcb_change_window_attributes(conn, win.w, XCB_CW_EVENT_MASK, &(win.mask = mask));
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
void X11Backend::SetBackground(xcb_window_t w, const Look& look, PixelView p) {
  if (p.width <= 0 || p.height <= 0) return;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  int bpp = 32, pad = 32;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == look.depth) bpp = f.data->bits_per_pixel, pad = f.data->scanline_pad;
  size_t stride = (static_cast<size_t>(p.width) * bpp + pad - 1) / pad * pad / 8;
  std::vector<std::uint8_t> data(stride * p.height);
  bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  int bytes = bpp / 8;
  // The usual layout, where a pixel is its colour as it stands.
  const xcb_visualtype_t* vis = look.visual;
  bool as_is = vis->_class == XCB_VISUAL_CLASS_TRUE_COLOR && vis->red_mask == 0xFF0000 &&
               vis->green_mask == 0xFF00 && vis->blue_mask == 0xFF && bytes == 4;
  std::uint32_t all = look.depth >= 32 ? 0xFFFFFFFFu : 0xFFFFFFu;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      std::uint32_t argb = p.data[y * p.width + x] | 0xFF000000u;
      std::uint32_t v = as_is ? argb & all : PixelOf(look, argb);
      std::uint8_t* at = &data[y * stride + x * bytes];
      for (int b = 0; b < bytes; b++) at[msb ? bytes - 1 - b : b] = (v >> (8 * b)) & 255;
    }
  xcb_pixmap_t pm = xcb_generate_id(conn);
  xcb_gcontext_t gc = xcb_generate_id(conn);
  xcb_create_pixmap(conn, look.depth, pm, w, static_cast<std::uint16_t>(p.width),
                    static_cast<std::uint16_t>(p.height));
  xcb_create_gc(conn, gc, pm, 0, nullptr);
  // In bands that each fit in one request.
  size_t room = setup->maximum_request_length * 4u - 24;
  int rows = static_cast<int>(std::max<size_t>(1, room / stride));
  for (int y = 0; y < p.height; y += rows) {
    int n = std::min(rows, p.height - y);
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc, static_cast<std::uint16_t>(p.width),
                  static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, look.depth,
                  static_cast<std::uint32_t>(stride * n), &data[y * stride]);
  }
  xcb_free_gc(conn, gc);
  xcb_change_window_attributes(conn, w, XCB_CW_BACK_PIXMAP, &pm);
  xcb_free_pixmap(conn, pm);  // the window keeps its own reference
  xcb_clear_area(conn, 0, w, 0, 0, 0, 0);
}

// 0xAARRGGBB as a pixel: from the visual's masks where it has them; on a colour-mapped screen, a
// colour allocated in its colour map, or the nearest there is once the map is full.
std::uint32_t X11Backend::PixelOf(const Look& look, std::uint32_t argb) {
  const xcb_visualtype_t* vis = look.visual;
  if (vis->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
    auto channel = [](std::uint32_t mask, unsigned value) {
      if (!mask) return 0u;
      int shift = __builtin_ctz(mask);
      std::uint32_t max = mask >> shift;
      return ((value * max + 127) / 255) << shift;
    };
    std::uint32_t rgb = vis->red_mask | vis->green_mask | vis->blue_mask;
    std::uint32_t all = look.depth >= 32 ? 0xFFFFFFFFu : (1u << look.depth) - 1;
    return channel(vis->red_mask, (argb >> 16) & 255) |
           channel(vis->green_mask, (argb >> 8) & 255) | channel(vis->blue_mask, argb & 255) |
           channel(all & ~rgb, argb >> 24);
  }
  std::uint32_t rgb = argb & 0xFFFFFF;
  if (auto it = colours.find(rgb); it != colours.end()) return it->second;
  std::uint16_t want[3] = {static_cast<std::uint16_t>(((rgb >> 16) & 255) * 257),
                           static_cast<std::uint16_t>(((rgb >> 8) & 255) * 257),
                           static_cast<std::uint16_t>((rgb & 255) * 257)};
  if (cells.empty()) {
    if (auto r = Answer<xcb_alloc_color_reply_t>(
            xcb_alloc_color(conn, look.colormap, want[0], want[1], want[2])))
      return colours[rgb] = r->pixel;
    std::vector<std::uint32_t> pixels(vis->colormap_entries);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<std::uint32_t>(i);
    auto q = Answer<xcb_query_colors_reply_t>(xcb_query_colors(
        conn, look.colormap, static_cast<std::uint32_t>(pixels.size()), pixels.data()));
    if (!q) return 0;
    for (auto c = xcb_query_colors_colors_iterator(q.get()); c.rem; xcb_rgb_next(&c))
      cells.insert(cells.end(), {c.data->red, c.data->green, c.data->blue});
    if (cells.empty()) return 0;
  }
  auto distance = [&](size_t i) {
    long dr = long(cells[i]) - want[0], dg = long(cells[i + 1]) - want[1];
    long db = long(cells[i + 2]) - want[2];
    return dr * dr + dg * dg + db * db;
  };
  size_t best = 0;
  for (size_t i = 0; i < cells.size(); i += 3)
    if (distance(i) < distance(best)) best = i;
  return colours[rgb] = static_cast<std::uint32_t>(best / 3);
}

static unsigned ShiftOf(unsigned state) {
  unsigned s = 0;
  if (state & XCB_MOD_MASK_SHIFT) s |= kShift;
  if (state & XCB_MOD_MASK_1) s |= kAlt;
  if (state & XCB_MOD_MASK_CONTROL) s |= kCtrl;
  if (state & XCB_BUTTON_MASK_1) s |= kLeftHeld;
  if (state & XCB_BUTTON_MASK_2) s |= kMiddleHeld;
  if (state & XCB_BUTTON_MASK_3) s |= kRightHeld;
  return s;
}

// A window manager asking whether we still answer.
bool X11Backend::AnswerPing(const xcb_client_message_event_t& ev) {
  if (ev.type != atoms[kProtocols] || ev.data.data32[0] != atoms[kPing]) return false;
  xcb_client_message_event_t reply = ev;
  reply.response_type = XCB_CLIENT_MESSAGE;
  reply.window = root;
  xcb_send_event(conn, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&reply));
  return true;
}

std::optional<Event> X11Backend::Translate(const xcb_generic_event_t* ev) {
  Event e;
  switch (ev->response_type & 0x7F) {
    case 0:
      Error(*reinterpret_cast<const xcb_generic_error_t*>(ev));
      return std::nullopt;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto& b = *reinterpret_cast<const xcb_button_press_event_t*>(ev);
      static const unsigned bits[] = {kLeftHeld, kMiddleHeld, kRightHeld};
      static const Button buttons[] = {Button::Left, Button::Middle, Button::Right};
      if (b.detail < 1 || b.detail > 3) return std::nullopt;  // wheel and others
      e.window = IdOf(b.event);
      if (!e.window || b.event == app) return std::nullopt;
      bool down = (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
      unsigned bit = bits[b.detail - 1];
      Hold(down ? held | bit : held & ~bit);
      e.kind = down ? Event::Kind::ButtonDown : Event::Kind::ButtonUp;
      e.button = buttons[b.detail - 1];
      e.x = b.event_x, e.y = b.event_y;
      // The state is the one before the event; report the one after it.
      e.shift = down ? ShiftOf(b.state) | bit : ShiftOf(b.state) & ~bit;
      return e;
    }
    case XCB_LEAVE_NOTIFY: {
      // Another client took the pointer while a button was down.
      auto& l = *reinterpret_cast<const xcb_leave_notify_event_t*>(ev);
      e.window = IdOf(l.event);
      if (l.mode != XCB_NOTIFY_MODE_GRAB || !held || !e.window) return std::nullopt;
      Hold(0);
      e.kind = Event::Kind::CaptureLost;
      return e;
    }
    case XCB_DESTROY_NOTIFY:
      if (WindowId id = IdOf(reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window))
        return Close(id);
      return std::nullopt;
    case XCB_UNMAP_NOTIFY:
      // The application minimised (or its desktop left): its windows go with it, as on Windows.
      if (reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->window == app)
        for (const Win& win : wins)
          if (win.shown) xcb_unmap_window(conn, win.w);
      return std::nullopt;
    case XCB_MAP_NOTIFY:
    case XCB_FOCUS_IN:
      // The application back or activated, from the task bar say: its windows come to the front.
      // (The window is the second field of both.)
      if (reinterpret_cast<const xcb_map_notify_event_t*>(ev)->event == app)
        for (const Win& win : wins)
          if (win.shown) MapRaised(win.w);
      return std::nullopt;
    case XCB_CLIENT_MESSAGE: {
      auto& c = *reinterpret_cast<const xcb_client_message_event_t*>(ev);
      if (AnswerPing(c) || !IdOf(c.window) || c.type != atoms[kProtocols] ||
          c.data.data32[0] != atoms[kDeleteWindow])
        return std::nullopt;
      return Close(IdOf(c.window));
    }
  }
  return std::nullopt;
}

}  // namespace x11

Backend& GetBackend() {
  static x11::X11Backend backend;
  return backend;
}

}  // namespace backend
