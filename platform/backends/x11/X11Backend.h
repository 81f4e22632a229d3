// The X11 backend, spoken over one xcb connection. Its one class is shared by the files of this
// directory, each holding one concern:
//   Connection.cpp  the connection, the atoms, replies, errors, the lost connection
//   Windows.cpp     the program's windows and the application window, and their properties
//   Pictures.cpp    visuals and colour maps, pictures as background pixmaps, the icon
//   Events.cpp      the events, what each window selects, and the wait
//   Stacking.cpp    our windows brought up at activation, never above another program's locker
//   Frame.cpp       a frame the window manager gives the application window kept out of sight
//   MoveWriter.*    the moves, written to the socket in one call a tick
//   Extensions.cpp  the primary display and its scale, the shapes, and the compositing manager
//                   (RandR, Xinerama, Shape, XFixes)
//   MessageBox.cpp  the box, through libX11 and libXft loaded when it opens
//
// The application owns two kinds of window, as on Windows. The application window is the one a
// window manager manages and a task bar lists: titled with the application's title, with its
// icon, it takes the focus and the close requests, and shows nothing. The program's own windows
// are unmanaged (override-redirect), so that they stand exactly where the program puts them,
// past the screen's edges too, on every desktop.
//
// The backend waits for the server at start only: for the extensions, atoms and resources asked
// with the connection's first requests, then for the monitors and the compositing manager. From
// then on, nothing the program does waits for an answer (a display may be a network away): what
// the server refused and which compositing manager runs come as events, taken in by the wait.
// The message box alone waits, as it waits for the user anyway.
//
// A window learns that another client destroyed it from the error of its next move while it
// moves, and from the server's notice while it stands still: on a wait of kIdleWait or more
// (Backend.h) the windows select their destruction, which while they move would cost a wake-up
// a move; a move ends that.
//
// The program's places, sizes and pictures are logical pixels, turned into the server's by the
// desktop's scale (Scale.h): Xft.dpi / 96, as the desktop publishes it in the root's
// RESOURCE_MANAGER, read once at start. Without Xft.dpi, at 96 or below, nothing is scaled;
// above 480 (500 %) it is taken as 480.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Atoms.h"
#include "Backend.h"
#include "MoveWriter.h"
#include "Scale.h"

namespace backend::x11 {

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// A reply of xcb's, freed when it goes.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class Reply>
using Owned = std::unique_ptr<Reply, Free>;

// How a window's pixels are stored and shown.
struct Look {
  const xcb_visualtype_t* visual = nullptr;
  std::uint8_t depth = 0;
  xcb_colormap_t colormap = 0;
};

// One of the program's windows; its WindowId is its place in the list, from 1.
struct Win {
  xcb_window_t w = 0;
  int x = 0, y = 0, width = 0, height = 0;  // as the program gave them, in logical pixels
  std::uint32_t mask = 0;                   // the events selected
  bool border = false;
  bool shown = false;
  // Its picture as the program gave it, for the window made anew in another look.
  Size picture;
  std::vector<std::uint32_t> pixels;
};

// What the program's windows select: the mouse buttons always.
constexpr std::uint32_t kEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
// The application window learns of its being minimised, restored and activated.
constexpr std::uint32_t kAppEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;

// A size as the error reports name it: "250 x 200".
inline std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

class X11Backend final : public Backend {
 public:
  X11Backend();
  // Events read in but not yet handled when the program ends are xcb's allocations: freed with
  // the backend, so that nothing of ours is left behind unaccounted for.
  ~X11Backend() override;

  CommandLine Command() override;
  std::optional<std::span<const std::byte>> Resource(std::string_view name) override;
  Size ScreenSize() override;
  std::chrono::nanoseconds Now() override;
  void SetAppTitle(const std::string& title) override;
  void SetAppIcon(PixelView icon) override;
  WindowId CreateWindow(int left, int top, int width, int height, bool border,
                        const std::string& caption) override;
  void SetBorder(WindowId window, bool border) override;
  void SetBounds(WindowId window, int left, int top, int width, int height) override;
  void SetPixels(WindowId window, PixelView pixels) override;
  void Show(WindowId window) override;
  void SetCapture(WindowId window, bool on) override;
  std::optional<Event> Wait(std::optional<std::chrono::nanoseconds> deadline) override;
  void MessageBox(const std::string& caption, const std::string& text) override;

 private:
  // ---- the connection and replies (Connection.cpp) ----
  int screen = 0;  // declared before conn, which the constructor connects with it
  xcb_connection_t* conn = nullptr;
  const xcb_screen_t* scr = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t atoms[kAtomCount] = {};
  xcb_intern_atom_cookie_t atom_cookies[kAtomCount] = {};  // asked at start, answered when needed
  // Creations whose answer comes while the program goes on: the requests up to `sync`, whose
  // reply comes after every error of theirs, made `what` for the window `window` (only a
  // picture of it if `picture`); the first error among them, and whether the reply is in.
  struct Pending {
    unsigned sync;
    std::string what;
    WindowId window;
    bool picture;
    int error = 0;
    bool answered = false;
  };
  std::deque<Pending> pending;
  // The error of a creation refused after the last of those, for the next check to report.
  int refused_error = 0;
  std::chrono::nanoseconds last_now{};  // what Now() returned last

  // Opens the connection to $DISPLAY. A display that has not answered the set-up's questions
  // within a time (SetUpLimit.h, answered once the monitors are known) ends the program with one
  // line.
  static xcb_connection_t* Connect(int* screen);

  // The reply to the request of `cookie`, or nothing after an error. Unlike xcb's own wait, it
  // ends when the connection does: libxcb, short of memory while it reads, closes the connection
  // but would go on waiting.
  template <class Reply, class Cookie>
  Owned<Reply> Answer(Cookie cookie) {
    return Owned<Reply>(static_cast<Reply*>(AnswerTo(cookie.sequence)));
  }
  // A question asked at start, asked again by `ask` where libxcb lost its answer (short of
  // memory as it read it: AnswerTo throws std::bad_alloc then).
  template <class Reply, class Cookie, class Ask>
  Owned<Reply> Answer(Cookie& cookie, Ask ask) {
    try {
      return Answer<Reply>(cookie);
    } catch (const std::bad_alloc&) {
      ask();
      return Answer<Reply>(cookie);
    }
  }
  void* AnswerTo(unsigned sequence);
  // Asks for the atom numbered `atom` (Atoms.h).
  void Intern(int atom);
  void Error(const xcb_generic_error_t& e);
  // Throws if the server refused a creation request since the last check; `what` names it.
  // Waits for the server: for the message box, which waits for the user anyway.
  void Check(const std::string& what);
  // The same without waiting: a refusal is thrown by the Wait that takes its error in.
  void CheckLater(WindowId window, bool picture, std::string what);
  // Throws for the first creation awaited once its answer is in and its errors are taken in;
  // true if it was settled.
  bool Settle();
  static std::string RefusedText(const std::string& what, int error);
  [[noreturn]] void LostConnection();
  // The bytes of data one request may carry, with BIG-REQUESTS where the server has it.
  size_t RequestRoom();
  // Sends what is waiting to be sent; false when the connection is gone.
  bool Flush();
  // The command that started the program, as WM_COMMAND holds it.
  static std::string StartCommand();

  // ---- windows and their properties (Windows.cpp) ----
  std::string title;
  xcb_window_t app_window = 0;  // made with the first of ours
  bool app_shown = false;
  // Whether our windows went with the application window, minimised; back when it is raised.
  bool minimised = false;
  // Whether the application window counts on a compositing manager to show nothing of it; it
  // gets an empty shape instead when that one ends.
  bool app_see_through = false;
  std::vector<Win> wins;
  MoveWriter writer;

  Win* Find(WindowId id) { return id >= 1 && id <= (int)wins.size() ? &wins[id - 1] : nullptr; }
  void MakeWindow(Win& win);
  void FollowCompositor();
  void SetMotifBorder(const Win& win);
  // What a refused window was, as the error box says it.
  static std::string ShownText(const Win& win);
  void MakeAppWindow();
  // The running window manager's name, as its check window gives it ("" without one), asked for
  // with the monitors and answered in the wait; and whether the application window waits for it
  // to be shown.
  std::string manager;
  std::optional<unsigned> manager_asked;
  bool app_show_waits = false;
  bool TakeManagerName();
  void ShowAppWindow();
  void MapRaised(xcb_window_t w);
  // The names, class, hints, protocols and icon of a window that a window manager manages.
  void SetManaged(xcb_window_t w, const std::string& name, int x, int y, int width, int height,
                  std::initializer_list<Atom> types);
  void SetClassAndPid(xcb_window_t w);
  void SetNames(xcb_window_t w, const std::string& name);
  void SetIcon(xcb_window_t w);
  void SetAtoms(xcb_window_t w, Atom property, std::initializer_list<Atom> values);
  void SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, size_t n,
                   const void* data);

  // ---- pictures and visuals (Pictures.cpp) ----
  Look default_look;  // the screen's default visual: the message box
  Look app_look;      // the application window: 32-bit with alpha where the server has it
  Look window_look;   // the program's windows as they are made now: LookNow() when made
  bool xwayland = false;
  // _NET_WM_WINDOW_OPACITY of the program's windows where they have one (on Xwayland), else 0.
  std::uint32_t window_opacity = 0;
  std::vector<std::uint32_t> icon_pixels;  // as the program gave them
  Size icon_size;
  std::vector<std::uint32_t> icon;  // as _NET_WM_ICON holds it, made when first set
  // Colours allocated on a colour-mapped screen, and its cells once they ran out.
  std::map<std::uint32_t, std::uint32_t> colours;
  std::vector<std::uint16_t> cells;  // red, green, blue of each cell

  void ChooseLooks();
  const Look& LookNow() const;
  void MakeIcon();
  // Shows `win`'s picture.
  void Paint(const Win& win);
  void SetBackground(xcb_window_t w, const Look& look, PixelView p);
  std::uint32_t PixelOf(const Look& look, std::uint32_t argb);

  // ---- events and the wait (Events.cpp) ----
  unsigned held = 0;              // the buttons down over our windows, as ShiftBits
  bool watching_destroy = false;  // whether our windows are watched for being destroyed
  std::deque<Event> ready;        // made already, for the next waits to return
  std::deque<xcb_generic_event_t*> read_ahead;  // read in while looking for errors or replies
  // The timer the wait sleeps on, and the deadline it is set to.
  int timer = -1;
  std::optional<std::chrono::nanoseconds> armed;

  WindowId IdOf(xcb_window_t w);
  // The next event read in already, without asking the system for more; nullptr if none.
  xcb_generic_event_t* NextQueued();
  // Selects on each window of ours what the state of the buttons and of the watch ask for.
  void Select();
  void Hold(unsigned now);
  void WatchDestroy(bool on);
  bool AnswerPing(const xcb_client_message_event_t& ev);
  std::optional<Event> Translate(const xcb_generic_event_t* ev);
  // The event of a close request for our window `id`; the application window's closes the main
  // window, the first one made.
  static Event CloseRequest(WindowId id);

  // ---- the extensions (Extensions.cpp) ----
  std::optional<Area> monitor;  // in device pixels
  Scale scale;                  // known with the monitor
  xcb_get_property_cookie_t resources_cookie = {};
  // The compositing manager's window (the owner of its selection), 0 while none runs: asked with
  // the monitors, then followed through XFixes's notices of the selection's changes.
  xcb_window_t compositor = 0;
  int xfixes_events = -1;  // the first of XFixes's events, where the server has it

  const Area& Monitor();
  // Asks for the resources the desktop publishes (Xft.dpi), with the connection's first requests.
  void AskScale();
  // The scale from Xft.dpi in the resources asked for at start.
  void ReadScale();
  // Asks whether the server has the extensions used, with the connection's first requests.
  void PrefetchExtensions();
  // The primary display: RandR's monitor marked primary (else its first), else Xinerama's first
  // head, else the whole screen. Asks and answers in one round trip, with the compositing
  // manager.
  Area PrimaryMonitor();
  // Asks for the window manager's name, on the check window that `check` names.
  void AskManagerName(const xcb_get_property_reply_t* check);
  // Follows a change of the compositing manager's selection; false if `ev` is none.
  bool CompositorChanged(const xcb_generic_event_t* ev);
  // Gives `w` an empty input shape (clicks pass through it), and an empty bounding shape too
  // (not a pixel drawn) if `bounding`.
  void ClearShape(xcb_window_t w, bool bounding);

  // ---- the stacking order at activation (Stacking.cpp) ----
  // Asked of the server and not yet answered: the window manager's check window named on the
  // root, the root's children, the check window's own word that it is the manager's, and the
  // attributes of each child from the top of the stack down, as (window, sequence).
  std::optional<unsigned> wm_asked, tree_asked, wm_confirm_asked;
  std::deque<std::pair<xcb_window_t, unsigned>> kids_asked;
  xcb_window_t wm_check = 0;
  std::optional<std::uint32_t> wm_client;  // the client part of the manager's windows' ids
  std::optional<unsigned> restack_sent;    // the restack above a window not ours
  int stacking_tries = 0;                  // asks for the order since the activation

  // The application activated or back on the screen: our windows mapped, and brought up above
  // the desktop's windows once the stacking order has come.
  void Raise();
  void AskStacking();
  // Takes what has come of the stacking order asked for, without waiting for the rest.
  void TakeStacking();
  // Whether the answer to the request `sequence` has come; it is then in `reply`, nullptr
  // after an error.
  bool Came(unsigned sequence, void** reply);
  void RestackAbove(xcb_window_t sibling);
  // Whether `e` refuses the restack (the window it was to go above gone or moved meanwhile):
  // the order is then asked for again.
  bool RestackRefused(const xcb_generic_error_t& e);

  // ---- the manager's frame of the application window (Frame.cpp) ----
  // What is asked of the server, for `window`: its tree (up to the root's child that holds the
  // application window), then that child's geometry.
  struct FrameAsk {
    unsigned sequence;
    xcb_window_t window;
    bool geometry;
  };
  std::optional<FrameAsk> frame_ask;
  // How far the application window has gone to keep its frame out of sight.
  enum class FrameStep { kNone, kMoved, kMinimised } frame_step = FrameStep::kNone;
  std::pair<int, int> frame_before_move;
  bool app_sized = false;  // whether the manager gave the window another size than its own
  // The application window's unmap asked for with its minimising, which leaves our windows be.
  bool unmap_asked = false;

  // Asks for the frame of the mapped application window (again after each step).
  void AskFrame();
  // A configure notice of one of our windows: for the application window, the manager framing
  // it or answering the move of its frame.
  void Configured(const xcb_configure_notify_event_t& e);
  // Takes what has come of it; a frame on the screen is then moved away, or minimised.
  void TakeFrame();
  void KeepOutOfSight(const xcb_get_geometry_reply_t& frame);
  // Sends the window manager a request of `type` about the application window.
  void AskManager(xcb_atom_t type, std::initializer_list<std::uint32_t> data);
};

}  // namespace backend::x11
