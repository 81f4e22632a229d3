// A backend with no operating system behind it: a virtual screen, clock and mouse. The loop's
// waits move the clock on to the next deadline or scripted event, so an hour of the program
// runs in milliseconds, and everything the program shows is kept for reading back.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Backend.h"

namespace headless {

struct Window {
  int left = 0, top = 0, width = 0, height = 0;
  bool border = true;
  bool shown = false;
  std::string caption;
  int pixelWidth = 0, pixelHeight = 0;
  std::vector<std::uint32_t> pixels;
  int pictures = 0;  // how often the pixels were sent
};

// One change of a window's place or size, with the time it happened.
struct Move {
  std::int64_t time;
  backend::WindowId window;
  int left, top, width, height;
};

struct Box {
  std::int64_t time;
  std::string caption, text;
};

// Mouse input at screen coordinates, delivered at `time`; or, with a window to `aim` at, at x, y
// from that window's top-left corner wherever the window is by then.
struct Input {
  std::int64_t time;
  backend::Event::Kind kind;
  backend::Button button = backend::Button::Left;
  int x = 0, y = 0;
  backend::WindowId aim = 0;  // 0: none
};

// What a wait throws while `pause` is set. No handler of the platform's catches it (it is no
// std::exception): it unwinds the program's loop and entry to the test, with the program as it
// stood, for the test to go on with through the loop itself.
struct Paused {};

class Backend final : public backend::Backend {
 public:
  // What the program finds.
  backend::Size screen{640, 480};
  std::vector<std::string> arguments{"pocklewit"};
  // Resources besides those built in, by name; these come first.
  std::map<std::string, std::string, std::less<>> resources;
  // Input still to come, in order of time.
  std::vector<Input> script;
  // The clock goes no further than this: a wait ends here with nothing, whatever its deadline.
  std::int64_t horizon = std::numeric_limits<std::int64_t>::max();
  // Told the name of each call that acts on the system ("CreateWindow", "SetPixels", "Show",
  // "Wait", "MessageBox", ...) before it acts; what it throws, the call throws, as a real
  // system's failure would.
  std::function<void(std::string_view call)> failing;
  // The next wait throws Paused instead, before it acts; then this is false again.
  bool pause = false;

  // What the program did; the clock counts milliseconds, as the script does.
  std::int64_t clock = 0;
  std::string appTitle;
  int iconWidth = 0, iconHeight = 0;
  std::vector<Window> windows;  // window N at windows[N - 1], as ids count from 1
  std::vector<Move> moves;
  std::vector<Box> boxes;
  backend::WindowId capture = 0;  // 0: none

  // Back to a fresh machine: no windows, no input, the clock at 0.
  void Reset();
  // The shown window under a screen point, topmost first; 0 if none.
  backend::WindowId WindowAt(int x, int y) const;

  CommandLine Command() override { return arguments; }
  std::optional<std::span<const std::byte>> Resource(std::string_view name) override;
  backend::Size ScreenSize() override { return screen; }
  std::chrono::nanoseconds Now() override { return std::chrono::milliseconds(clock); }
  void SetAppTitle(const std::string& title) override;
  void SetAppIcon(backend::PixelView icon) override;
  backend::WindowId CreateWindow(int left, int top, int width, int height, bool border,
                                 const std::string& caption) override;
  void SetBorder(backend::WindowId window, bool border) override;
  void SetBounds(backend::WindowId window, int left, int top, int width, int height) override;
  void SetPixels(backend::WindowId window, backend::PixelView pixels) override;
  void Show(backend::WindowId window) override;
  void SetCapture(backend::WindowId window, bool on) override;
  std::optional<backend::Event> Wait(std::optional<std::chrono::nanoseconds> deadline) override;
  void MessageBox(const std::string& caption, const std::string& text) override;

 private:
  void Call(std::string_view name) {
    if (failing) failing(name);
  }
  Window& Get(backend::WindowId window) { return windows.at(window - 1); }
};

// The backend, as its own type: backend::GetBackend() is the same one.
Backend& GetBackend();

}  // namespace headless
