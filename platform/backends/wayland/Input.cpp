// The seat's pointer: presses and releases on the program's windows, where the pointer is at
// each, and the pointer taken away while a button is held.
//
// A press holds the pointer for its surface until every button is up (the compositor's implicit
// grab), so each release comes to the window wherever the pointer is; the platform decides what
// a release there means. Should the surface lose the pointer while a button is held (the
// compositor gave it to a grab of its own, or the surface went), no release comes: the window
// is told that it lost the pointer.
#include <linux/input-event-codes.h>

#include "WaylandBackend.h"

namespace backend::wayland {

void WaylandBackend::SeatChanged(std::uint32_t capabilities) {
  bool has = capabilities & WL_SEAT_CAPABILITY_POINTER;
  if (has == (pointer != nullptr)) return;
  if (!has) {
    Left(nullptr);
    wl_pointer_destroy(pointer);
    pointer = nullptr;
    return;
  }
  pointer = wl_seat_get_pointer(seat);
  static const wl_pointer_listener pointer_listener = {
      .enter =
          [](void* self, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x,
             wl_fixed_t y) {
            auto* b = static_cast<WaylandBackend*>(self);
            b->pointer_on = b->IdOf(surface);
            b->pointer_x = x, b->pointer_y = y;
          },
      .leave = [](void* self, wl_pointer*, std::uint32_t,
                  wl_surface* surface) { static_cast<WaylandBackend*>(self)->Left(surface); },
      .motion =
          [](void* self, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
            auto* b = static_cast<WaylandBackend*>(self);
            b->pointer_x = x, b->pointer_y = y;
          },
      .button =
          [](void* self, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
             std::uint32_t state) { static_cast<WaylandBackend*>(self)->Button(button, state); },
      .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
      .frame = nullptr,  // from version 5, not bound
      .axis_source = nullptr,
      .axis_stop = nullptr,
      .axis_discrete = nullptr,
      .axis_value120 = nullptr,
  };
  wl_pointer_add_listener(pointer, &pointer_listener, this);
}

void WaylandBackend::Button(std::uint32_t code, std::uint32_t state) {
  backend::Button which;
  unsigned bit;
  switch (code) {
    case BTN_LEFT:
      which = Button::Left, bit = kLeftHeld;
      break;
    case BTN_MIDDLE:
      which = Button::Middle, bit = kMiddleHeld;
      break;
    case BTN_RIGHT:
      which = Button::Right, bit = kRightHeld;
      break;
    default:
      return;  // side buttons and others
  }
  if (!pointer_on) return;
  bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
  // A release of a button pressed before the pointer came is no release of ours.
  if (!down && !(held & bit)) return;
  held = down ? held | bit : held & ~bit;
  Event e;
  e.kind = down ? Event::Kind::ButtonDown : Event::Kind::ButtonUp;
  e.window = pointer_on;
  e.button = which;
  // The logical pixel the pointer is in: a whole part of 24 bits, 8 of fraction.
  e.x = pointer_x >> 8, e.y = pointer_y >> 8;
  e.shift = held;
  ready.push_back(e);
}

void WaylandBackend::Left(wl_surface* surface) {
  WindowId id = surface ? IdOf(surface) : pointer_on;
  if (held && id) {
    Event e;
    e.kind = Event::Kind::CaptureLost;
    e.window = id;
    ready.push_back(e);
  }
  held = 0;
  pointer_on = 0;
}

}  // namespace backend::wayland
