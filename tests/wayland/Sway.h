// sway, started headless for the native Wayland cases: an output of a given scale, its own
// runtime directory, its screen read through grim, its tree and commands through swaymsg.
#pragma once

#include <optional>
#include <string>

#include "Picture.h"
#include "Process.h"

namespace support {

class Sway {
 public:
  Sway() = default;
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;
  ~Sway();

  // Starts it with an output of about `width` x `height` logical pixels at `scale`, and Xwayland;
  // an empty string once it runs, else why not.
  std::string Start(double scale, int width = 643, int height = 487);

  // The output's logical size, and its scale.
  int width() const { return width_; }
  int height() const { return height_; }
  double scale() const { return scale_; }
  // What the program is given to run on it natively: its socket and runtime directory. DISPLAY
  // names its Xwayland.
  std::map<std::string, std::string> Env() const;
  const std::string& display() const { return display_; }
  // The socket's path, for a client of the tests' own.
  std::string SocketPath() const { return dir_ + "/" + socket_; }

  // The output as it shows now, in device pixels; nothing if it cannot be read.
  std::optional<Picture> Screenshot();
  // What swaymsg says to `args` (words of our own making).
  std::string Msg(const std::string& args);

 private:
  std::string dir_, socket_, display_;
  int width_ = 0, height_ = 0;
  double scale_ = 1;
  Child sway_;
};

}  // namespace support
