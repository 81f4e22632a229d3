// The one interface between the platform layer and an operating system.
//
// A backend knows top-level windows (a place, a size, a border, pixels), the screen, a clock,
// mouse input and a modal message box. It knows nothing of forms, controls or timers: those rules
// live in the platform, once, for every backend. Which backend a program uses is decided by what
// it links: exactly one backend library defines GetBackend().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace backend {

using WindowId = int;

enum class Button { Left, Middle, Right };

// Modifier and button bits that accompany a mouse event.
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
  WindowId window = 0;
  Button button = Button::Left;
  int x = 0, y = 0;  // pointer position relative to the window's top-left corner
  unsigned shift = 0;
};

// Pixels as 0xAARRGGBB, row by row from the top; alpha is used for icons only.
struct PixelView {
  int width = 0, height = 0;
  const std::uint32_t* data = nullptr;
};

struct Size {
  int width = 0, height = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The command line: in one piece as Windows hands it over, for the platform to split; or
  // already split, as exec passes it, the program's name first.
  using CommandLine = std::variant<std::string, std::vector<std::string>>;
  virtual CommandLine Command() = 0;
  // Data of the resource `name` built into the program, or nothing if there is none. It stays
  // where it is for as long as the process runs.
  virtual std::optional<std::span<const std::byte>> Resource(std::string_view name) = 0;
  // The primary display, in pixels.
  virtual Size ScreenSize() = 0;
  // The time from an arbitrary origin; never goes back.
  virtual std::chrono::nanoseconds Now() = 0;

  // The application's name and icon, as the task bar shows them.
  virtual void SetAppTitle(const std::string& title) = 0;
  virtual void SetAppIcon(PixelView icon) = 0;

  // A top-level window, not yet shown; `caption` is its own caption (never the task bar's).
  virtual WindowId CreateWindow(int left, int top, int width, int height, bool border,
                                const std::string& caption) = 0;
  virtual void SetBorder(WindowId window, bool border) = 0;
  virtual void SetBounds(WindowId window, int left, int top, int width, int height) = 0;
  // What the window shows from now on; the backend keeps its own copy.
  virtual void SetPixels(WindowId window, PixelView pixels) = 0;
  // Shows the window, activated, in its normal state.
  virtual void Show(WindowId window) = 0;
  // While on, mouse releases reach `window` wherever the pointer is.
  virtual void SetCapture(WindowId window, bool on) = 0;

  // Waits for the next event until `deadline` (a value of Now()), or for ever without one.
  // Returns nothing when the deadline passed first.
  virtual std::optional<Event> Wait(std::optional<std::chrono::nanoseconds> deadline) = 0;

  // A modal box owned by the application, with a stop icon and one OK button; returns when the
  // user has dismissed it. The program's windows take no input meanwhile.
  virtual void MessageBox(const std::string& caption, const std::string& text) = 0;
};

Backend& GetBackend();

}  // namespace backend
