// A test client of a Wayland compositor, doing what a person's devices and task bar would: a
// pointer of the tests' own (the headless compositors have none), through the wlroots family's
// virtual pointer or KWin's fake input; and the compositor's list of windows as a task bar
// reads it, with its close, through KWin's window management (sway's is swaymsg's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wl_display;

namespace harness {

class WaylandClient {
 public:
  WaylandClient() = default;
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;
  ~WaylandClient();

  // Connects to the compositor of the socket at `path`; an empty string once it is connected,
  // else why not.
  std::string Connect(const std::string& path);

  // A pointer moving over the whole of the outputs, `width` x `height` logical pixels; an empty
  // string once it is there, else why not.
  std::string AddPointer(int width, int height);
  // To x, y, in logical pixels.
  void MoveTo(int x, int y);
  // A button, as a Linux input code (BTN_LEFT), pressed or released where the pointer is.
  void Button(std::uint32_t code, bool down);

  // Whether the compositor lists its windows for task bars here.
  bool CanList() const;
  // The titles of the listed windows of app id `app_id`.
  std::vector<std::string> Listed(const std::string& app_id);
  // Asks the first listed window of `app_id` to close, as a task bar's Close does; false if
  // there is none.
  bool CloseListed(const std::string& app_id);

 private:
  void Send();

  wl_display* display_ = nullptr;
  struct State;
  State* state_ = nullptr;
  int width_ = 0, height_ = 0;
  std::uint32_t time_ = 0;
};

}  // namespace harness
