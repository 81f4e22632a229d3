/*
 * Drives a pointer on the compositor as an ordinary Wayland client. Connect finds the seat and the
 * virtual-pointer manager among the compositor's globals and creates the device; MoveTo and Button
 * then each send one event through Send, and do nothing while there is no device. Both advance the
 * same made-up clock by 10 ms an event.
 */
#include "VirtualPointer.h"

#include <wayland-client.h>

#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace support {
namespace {

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

}  // namespace

// The pointer goes first, since destroying it sends a request over the connection. Either may be
// null if Connect failed or was not called.
VirtualPointer::~VirtualPointer() {
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (display_) wl_display_disconnect(display_);
}

std::string VirtualPointer::Connect(const std::string& path, int width, int height) {
  width_ = width, height_ = height;
  display_ = wl_display_connect(path.c_str());
  if (!display_) return "cannot connect to " + path;
  Globals g;
  // Static because libwayland keeps the listener's address, not a copy.
  static const wl_registry_listener listener = {
      .global =
          [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
             std::uint32_t) {
            auto* g = static_cast<Globals*>(data);
            if (!std::strcmp(interface, wl_seat_interface.name) && !g->seat)
              g->seat =
                  static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            if (!std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
              g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                  wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
          },
      .global_remove = [](void*, wl_registry*, std::uint32_t) {},
  };
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &listener, &g);
  // The globals are announced before this returns, so g is filled in by then.
  wl_display_roundtrip(display_);
  if (!g.manager) return "the compositor offers no virtual pointer";
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
  // The seat has a pointer once the compositor has made the device.
  if (wl_display_roundtrip(display_) < 0) return "the compositor refused a virtual pointer";
  return "";
}

void VirtualPointer::MoveTo(int x, int y) {
  if (!pointer_) return;
  // The position is sent as a fraction of the area, x out of width_, so the output's scale does
  // not enter into it.
  zwlr_virtual_pointer_v1_motion_absolute(
      pointer_, time_ += 10, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
      static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
  Send();
}

void VirtualPointer::Button(std::uint32_t code, bool down) {
  if (!pointer_) return;
  zwlr_virtual_pointer_v1_button(
      pointer_, time_ += 10, code,
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  Send();
}

// Each event a frame of its own, in the compositor's hands before the call returns.
void VirtualPointer::Send() {
  // The roundtrip waits for the compositor's answer, where a flush would only queue the bytes.
  zwlr_virtual_pointer_v1_frame(pointer_);
  wl_display_roundtrip(display_);
}

}  // namespace support
