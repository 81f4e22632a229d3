// A pointer of the tests' own on a Wayland compositor of the wlroots family, whose headless
// seat has none: a client of its virtual-pointer manager, moved and pressed as a mouse would be.
#pragma once

#include <cstdint>
#include <string>

struct wl_display;
struct zwlr_virtual_pointer_v1;

namespace support {

class VirtualPointer {
 public:
  VirtualPointer() = default;
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;
  ~VirtualPointer();

  // Connects to the compositor of the socket at `path`; an empty string once the pointer is
  // there, else why not. `width` x `height`: the logical size of the area it moves over.
  std::string Connect(const std::string& path, int width, int height);
  // To x, y of that area, in logical pixels.
  void MoveTo(int x, int y);
  // A button, as a Linux input code (BTN_LEFT), pressed or released where the pointer is.
  void Button(std::uint32_t code, bool down);

 private:
  void Send();

  wl_display* display_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  int width_ = 0, height_ = 0;
  std::uint32_t time_ = 0;
};

}  // namespace support
