// The X11 backend, spoken over one xcb connection; its class is shared by the files of this
// directory: X11Backend.cpp (the connection, the windows, input, the wait), MessageBox.cpp (the
// box, through libX11 and libXft loaded when it opens) and Extensions.cpp (the primary display
// and the shapes, through the RandR, Xinerama and Shape extensions).
//
// The application owns two kinds of window, as on Windows. The application window is the one a
// window manager manages and a task bar lists: titled with the application's title, with its
// icon, it takes the focus and the close requests, and shows nothing. The program's own windows
// are unmanaged (override-redirect), so that they stand exactly where the program puts them,
// past the screen's edges too, on every desktop.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Backend.h"

namespace backend::x11 {

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

enum {
  kProtocols,
  kDeleteWindow,
  kPing,
  kNetWmName,
  kNetWmIconName,
  kUtf8String,
  kNetWmIcon,
  kNetWmPid,
  kMotifHints,
  kNetWmType,
  kNetWmTypeNormal,
  kNetWmTypeDialog,
  kNetWmTypeUtility,
  kNetWmState,
  kNetWmStateModal,
  kNetWmStateSkipTaskbar,
  kNetWmStateSkipPager,
  kCompositor,  // _NET_WM_CM_Sn: owned while a compositing manager runs
  kAtomCount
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

struct Win {
  xcb_window_t w = 0;
  int x = 0, y = 0, width = 0, height = 0;  // as the program gave them
  std::uint32_t mask = 0;                   // the events selected
  bool shown = false;
};

class X11Backend final : public Backend {
 public:
  X11Backend();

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
  xcb_connection_t* conn = nullptr;
  const xcb_screen_t* scr = nullptr;
  int screen = 0;
  xcb_window_t root = 0;
  xcb_atom_t atoms[kAtomCount] = {};
  xcb_intern_atom_cookie_t atom_cookies[kAtomCount] = {};
  Look plain;   // the screen's default visual: the message box
  Look opaque;  // the program's windows: 32-bit with alpha where the server has it
  std::optional<Area> monitor;
  xcb_get_selection_owner_cookie_t compositor_cookie = {};
  std::string title;
  std::vector<std::uint32_t> icon;  // as _NET_WM_ICON holds it
  xcb_window_t app = 0;             // the application window, made with the first of ours
  bool app_shown = false;
  std::vector<Win> wins;
  unsigned held = 0;   // the buttons down over our windows, as ShiftBits
  bool still = false;  // whether our windows are watched for being destroyed
  std::deque<Event> pending;
  std::deque<xcb_generic_event_t*> queued;  // read in while looking for errors
  // A creation request the server refused since the last Check(): its request code and error.
  int refused_request = 0, refused_error = 0;
  // Moves not yet written, as ConfigureWindow requests, and how many. They are written here, not
  // through xcb, which asks poll before each write whether the socket can take it: a tick is then
  // one write. xcb has the socket back whenever it sends a request of its own.
  std::vector<std::uint32_t> moves;
  unsigned move_count = 0;
  bool own_socket = false;
  unsigned since_reply = 0;  // requests of ours since one that xcb knows to have a reply
  // The timer the wait sleeps on, and the deadline it is set to.
  int timer = -1;
  std::optional<std::chrono::nanoseconds> armed;
  std::chrono::nanoseconds last_now{};  // what Now() returned last
  // Colours allocated on a colour-mapped screen, and its cells once they ran out.
  std::map<std::uint32_t, std::uint32_t> colours;
  std::vector<std::uint16_t> cells;  // red, green, blue of each cell

  // The reply to the request of `cookie`, or nothing after an error. Unlike xcb's own wait, it
  // ends when the connection does: libxcb, short of memory while it reads, closes the connection
  // but would go on waiting.
  template <class Reply, class Cookie>
  Owned<Reply> Answer(Cookie cookie) {
    return Owned<Reply>(static_cast<Reply*>(AnswerTo(cookie.sequence)));
  }
  void* AnswerTo(unsigned sequence);
  const Area& Monitor();
  // Asks whether the server has the extensions used, with the connection's first requests.
  void PrefetchExtensions();
  // The primary display: RandR's monitor marked primary (else its first), else Xinerama's first
  // head, else the whole screen. Asks and answers in one round trip.
  Area PrimaryMonitor();
  // Gives `w` an empty input shape (clicks pass through it), and an empty bounding shape too
  // (not a pixel drawn) if `bounding`.
  void ClearShape(xcb_window_t w, bool bounding);
  bool CompositorRuns();
  Win* Find(WindowId id) { return id >= 1 && id <= (int)wins.size() ? &wins[id - 1] : nullptr; }
  WindowId IdOf(xcb_window_t w);
  // The next event read in already, without asking the system for more; nullptr if none.
  xcb_generic_event_t* NextQueued();
  void Error(const xcb_generic_error_t& e);
  // Throws if the server refused a creation request since the last check; `what` names it.
  void Check(const std::string& what);
  void LostConnection();
  void Move(xcb_window_t w, std::uint16_t mask, std::initializer_list<std::uint32_t> values);
  void WriteMoves();
  // Sends what is waiting to be sent; false when the connection is gone.
  bool Flush();

  void MakeApp();
  void ShowApp();
  void MapRaised(xcb_window_t w);
  // The names, class, hints, protocols and icon of a window that a window manager manages.
  void SetManaged(xcb_window_t w, const std::string& name, int x, int y, int width, int height,
                  int type);
  void SetOwner(xcb_window_t w);
  void SetNames(xcb_window_t w, const std::string& name);
  void SetIcon(xcb_window_t w);
  void SetAtoms(xcb_window_t w, int property, std::initializer_list<int> values);
  void SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, size_t n,
                   const void* data);
  void SetBackground(xcb_window_t w, const Look& look, PixelView p);
  std::uint32_t PixelOf(const Look& look, std::uint32_t argb);

  // Selects on each window of ours what the state of the buttons and of the motion ask for.
  void Select();
  void Hold(unsigned now);
  void Watch(bool on);
  bool AnswerPing(const xcb_client_message_event_t& ev);
  std::optional<Event> Translate(const xcb_generic_event_t* ev);
  // A close request for our window `id`; the application window's closes the main window, the
  // first one made.
  Event Close(WindowId id) const;
};

}  // namespace backend::x11
