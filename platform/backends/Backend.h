// The one interface between the platform layer and an operating system.
//
// A backend knows top-level windows (a place, a size, a border, pixels), the screen, a clock,
// mouse input and a modal message box. It knows nothing of forms, controls or timers: those rules
// live in the platform, once, for every backend. Which backend a program uses is decided by what
// it links: exactly one backend library defines GetBackend(), the one name the platform and the
// tests reach the backend by. The Linux program links the X11 and the Wayland backends together,
// and GetBackend() chooses one of them at start, in one place (Choose.cpp).
//
// One thread. Every call comes from the one thread that runs the program (the platform starts
// no other, and calls nothing from a signal handler): a backend locks nothing and starts no thread
// of its own. A backend never calls the platform back: what the user and the system do comes out
// of Wait, one event at a time, and no other call is made while MessageBox is open.
//
// Lifetimes. What a call is given (a string, a name, a view of pixels) is read before the call
// returns and never after: a backend copies what it keeps. What a call returns is the caller's,
// by value, but for the bytes of Resource, which stay where they are for as long as the process
// runs. The backend is made at the first call of GetBackend() and lives until the process ends.
// The platform passes no window id but those CreateWindow returned.
//
// Failures. What the system refuses, a call throws as std::runtime_error, whose message says what
// could not be done and why in words a person can act on (the platform shows it as it is, with a
// full stop added); what it refuses after the call has returned, a later Wait throws (Refused);
// memory that cannot be had is std::bad_alloc. A display that cannot be opened or is lost is no
// failure to report: with nothing left to show a report on, the backend writes one line on stderr
// that says what became of the display, and ends the process with exit code 1: in the
// first GetBackend() for a display that cannot be opened; for one that is lost at set-up, or has
// not answered it within a time a person would wait (20 s), in the first call that needs its
// answers (ScreenSize, CreateWindow or MessageBox; for a Wayland compositor, the first
// GetBackend() itself); in Wait or MessageBox for one lost later. The
// other calls go on as if it were there, and the next Wait ends the process. The Win32 backend has
// no display of its own: under Wine without one its windows cannot be made, a failure like any
// other, and a display lost later is Wine's to end the process on. The headless one has none.
//
// The command line. Windows hands a program its command line in one piece (GetCommandLineW),
// which the platform splits as Windows' own run-time does. On Linux glibc's run-time passes argc
// and argv to each function in the .init_array section, before main: the Linux backends keep
// them through one of their own (Arguments.cpp), so that main takes no arguments, as the program's
// entry takes none on Windows, and no file (/proc/self/cmdline) is read for them. The headless
// backend hands over what the test set.
//
// The loop and the wait. What every backend may rely on, as the platform's loop
// (TApplication::HandleMessage) and timers (TTimer) behave:
// - One turn of the loop sends the pictures that changed (SetPixels), calls Wait with the deadline
//   of the earliest running timer, then either hands the event on or, when Wait returned nothing,
//   reads Now() and fires the one timer that is due first, if any: never two in one turn.
// - So Wait follows the last Now() closely while timers run: between them lie one timer's
//   handler and the painting. After an event, Wait is called without a fresh Now(), and the last
//   one may be older, but it is never later than the present: a deadline at or before it has
//   passed (a backend need not read the clock to know), one after it may have passed too.
// - A deadline at or before the present comes when a second timer is due as well, or when a
//   picture could not be sent (the deadline is then Now()): Wait returns nothing at once, after
//   taking in the input that has come.
// - A deadline kIdleWait (100 ms) or more away, or none, means the program moves nothing until it
//   passes or an event comes, as long as the timers that move windows tick faster than that (the
//   program's ticks every 50 ms). A backend may then spend on the wait what it would not spend on
//   every tick (X11Backend.h). A window that moves after all (SetBounds) ends that.
// - Every place, size, picture and pointer position is in logical pixels, those of a desktop at
//   96 dpi: only a backend knows the desktop's scale and its device pixels, and turns one into
//   the other by the rules of Scale.h (at 96 dpi they are the same).
// - Window ids count from 1, in the order the windows are made, and 0 is no window, in every
//   backend. Window 1 is taken for the main window (the program shows no form before its main
//   form, which TApplication::Run shows): a close of the whole application (the task bar's Close,
//   a request to quit) comes as a close request for window 1 (kMainWindow), and the platform's
//   closing of the main form ends the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace backend {

// A window of the backend's, from 1; 0 is none.
using WindowId = int;
// The first window made, taken for the main window (see above).
constexpr WindowId kMainWindow = 1;

// A wait at least this long means nothing moves meanwhile (see above).
constexpr std::chrono::milliseconds kIdleWait{100};

enum class Button { Left, Middle, Right };

// The modifiers and buttons held as a mouse event leaves them (a press's button held, a
// release's let go): the bits of the platform's TShiftState, in its order, so that it takes them
// as they are.
enum ShiftBits : unsigned {
  kShift = 1,
  kAlt = 2,
  kCtrl = 4,
  kLeftHeld = 8,
  kRightHeld = 16,
  kMiddleHeld = 32,
};

struct Event {
  enum class Kind {
    ButtonDown,    // a mouse button went down over `window`
    ButtonUp,      // a mouse button went up; x, y may lie outside the window
    CaptureLost,   // the system took the mouse away from `window`
    CloseRequest,  // the user asked to close `window` (window manager, task bar, Alt+F4)
  };
  Kind kind = Kind::ButtonDown;
  WindowId window = 0;  // never 0 in an event a backend returns
  Button button = Button::Left;
  int x = 0, y = 0;    // pointer position relative to the window's top-left corner
  unsigned shift = 0;  // ShiftBits
};

// Pixels as 0xAARRGGBB, row by row from the top; alpha is used for icons only.
struct PixelView {
  int width = 0, height = 0;
  const std::uint32_t* data = nullptr;
};

struct Size {
  int width = 0, height = 0;
};

// What Wait throws when the system refused, after the call had returned, what Show or SetPixels
// asked for `window`: the window itself (with its first picture), or a later picture of it.
struct Refused : std::runtime_error {
  Refused(const std::string& what, WindowId w, bool only_picture)
      : std::runtime_error(what), window(w), picture(only_picture) {}
  WindowId window;
  bool picture;
};

// Each call's own notes follow the rules above: what it is given (Lifetime), and whether a lost
// display ends the process in it (Lost display).
class Backend {
 public:
  virtual ~Backend() = default;

  // The command line: in one piece as Windows hands it over, for the platform to split; or
  // already split, as exec passes it, the program's name first (see above).
  using CommandLine = std::variant<std::string, std::vector<std::string>>;
  virtual CommandLine Command() = 0;
  // Data of the resource `name` built into the program, or nothing if there is none.
  // Lifetime: `name` is read during the call; the bytes stay where they are for as long as the
  // process runs, and are never written or freed.
  virtual std::optional<std::span<const std::byte>> Resource(std::string_view name) = 0;
  // The primary display, in logical pixels.
  virtual Size ScreenSize() = 0;
  // The time from an arbitrary origin; never goes back.
  virtual std::chrono::nanoseconds Now() = 0;

  // The application's name and icon, as the task bar shows them; either may come before the
  // first window or after it.
  // Lifetime: the title and the icon's pixels are copied before the call returns.
  virtual void SetAppTitle(const std::string& title) = 0;
  virtual void SetAppIcon(PixelView icon) = 0;

  // A top-level window, not yet shown, with the next id; `caption` is its own caption (never the
  // task bar's). Lifetime: `caption` is copied, where the backend keeps it.
  virtual WindowId CreateWindow(int left, int top, int width, int height, bool border,
                                const std::string& caption) = 0;
  virtual void SetBorder(WindowId window, bool border) = 0;
  virtual void SetBounds(WindowId window, int left, int top, int width, int height) = 0;
  // What the window shows from now on. Where the system answers late, a picture it refused is
  // reported by a later Wait (Refused).
  // Lifetime: the pixels are copied before the call returns; the backend keeps its own copy.
  virtual void SetPixels(WindowId window, PixelView pixels) = 0;
  // Shows the window, activated, in its normal state. Where the system answers late, a window
  // it could not make is reported by a later Wait (Refused).
  virtual void Show(WindowId window) = 0;
  // While on, mouse releases reach `window` wherever the pointer is.
  virtual void SetCapture(WindowId window, bool on) = 0;

  // Waits for the next event until `deadline` (a value of Now()), or for ever without one.
  // Returns nothing when the deadline passed first. See above for what it may assume.
  // Lost display: ends the process (see above).
  virtual std::optional<Event> Wait(std::optional<std::chrono::nanoseconds> deadline) = 0;

  // A modal box owned by the application, with a stop icon and one OK button; returns when the
  // user has dismissed it. The program's windows take no input meanwhile (mouse input on them is
  // dropped); a close request that comes meanwhile is kept for the next Wait. Throws where no
  // box can be shown, and the platform writes the text on stderr instead.
  // Lifetime: `caption` and `text` are read while the box is open.
  // Lost display: ends the process (see above).
  virtual void MessageBox(const std::string& caption, const std::string& text) = 0;
};

// The one backend, made at the first call, which opens the display where there is one.
// Lifetime: until the process ends. Lost display: ends the process (see above).
Backend& GetBackend();

}  // namespace backend
