/*
 * Speaks to a compositor as an ordinary Wayland client, with one State holding the bound globals,
 * the pointer and the listed windows. Connect must succeed first; it binds what the compositor
 * offers, and the other methods choose their protocol by which State pointers are set. AddPointer
 * comes before MoveTo and Button, which end in Send. Events are dispatched only inside round
 * trips, so the window list changes during those of Connect, AddPointer, Send, Listed and
 * CloseListed and at no other time.
 */
#include "Wayland.h"

#include <wayland-client.h>

#include <cstring>
#include <memory>

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace harness {

// A listed window, as KWin's window management tells of it.
struct ListedWindow {
  org_kde_plasma_window* window;
  std::string title, app_id;
  // Set when the window ends. The entry itself stays in the list, so readers must skip it.
  bool gone = false;
};

// A global that the compositor does not offer leaves its pointer null.
struct WaylandClient::State {
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  org_kde_kwin_fake_input* fake = nullptr;
  org_kde_plasma_window_management* windows = nullptr;
  // Held by pointer so that each entry keeps its address while the vector grows: the window's
  // proxy has that address as its user data.
  std::vector<std::unique_ptr<ListedWindow>> listed;
};

namespace {

void Noop() {}

// The events of a listed window, whichever version KWin sends them in: its title, its app id,
// its end; the rest is left.
int WindowEvent(const void*, void* target, std::uint32_t opcode, const wl_message*,
                wl_argument* args) {
  auto* l = static_cast<ListedWindow*>(wl_proxy_get_user_data(static_cast<wl_proxy*>(target)));
  // The event's arguments last only for this call; the assignment copies the string.
  if (opcode == 0) l->title = args[0].s;   // title_changed
  if (opcode == 1) l->app_id = args[0].s;  // app_id_changed
  if (opcode == 5) l->gone = true;         // unmapped
  return 0;
}

}  // namespace

// Proxies go before the display they belong to is disconnected, and before the State their
// handlers point into is deleted. Null checks cover a Connect that failed or found only some of
// the globals.
WaylandClient::~WaylandClient() {
  if (state_) {
    auto drop = [](auto* proxy) {
      if (proxy) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
    };
    for (const auto& l : state_->listed) drop(l->window);
    drop(state_->windows), drop(state_->fake), drop(state_->pointer), drop(state_->pointers);
    drop(state_->seat), drop(state_->registry);
    delete state_;
  }
  if (display_) wl_display_disconnect(display_);
}

std::string WaylandClient::Connect(const std::string& path) {
  display_ = wl_display_connect(path.c_str());
  if (!display_) return "cannot connect to " + path;
  state_ = new State;
  // Static because libwayland keeps the pointer to the listener, not a copy, and calls it after
  // Connect has returned.
  static const wl_registry_listener listener = {
      .global =
          [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
             std::uint32_t) {
            auto* s = static_cast<State*>(data);
            auto is = [&](const wl_interface& i) { return !std::strcmp(interface, i.name); };
            // Only the first seat is bound, should there be several.
            if (is(wl_seat_interface) && !s->seat)
              s->seat =
                  static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            if (is(zwlr_virtual_pointer_manager_v1_interface))
              s->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
                  wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
            if (is(org_kde_kwin_fake_input_interface))
              s->fake = static_cast<org_kde_kwin_fake_input*>(
                  wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
            // The dispatcher is attached right after binding, before the events that tell of
            // windows can be dispatched; events of a proxy without a handler are dropped.
            if (is(org_kde_plasma_window_management_interface)) {
              s->windows = static_cast<org_kde_plasma_window_management*>(
                  wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, 1));
              // A new window (its event `window`, the second) to list.
              wl_proxy_add_dispatcher(
                  reinterpret_cast<wl_proxy*>(s->windows),
                  [](const void*, void* target, std::uint32_t opcode, const wl_message*,
                     wl_argument* args) {
                    if (opcode != 1) return 0;
                    auto* m = static_cast<org_kde_plasma_window_management*>(target);
                    auto* s =
                        static_cast<State*>(wl_proxy_get_user_data(static_cast<wl_proxy*>(target)));
                    auto listed = std::make_unique<ListedWindow>();
                    listed->window = org_kde_plasma_window_management_get_window(m, args[0].u);
                    // The entry's raw address stays valid when its unique_ptr moves into the list
                    // below.
                    wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(listed->window),
                                            WindowEvent, nullptr, listed.get());
                    s->listed.push_back(std::move(listed));
                    return 0;
                  },
                  nullptr, s);
            }
          },
      .global_remove = [](void*, wl_registry*, std::uint32_t) { Noop(); },
  };
  // The first round trip brings the globals and binds them, the second the windows. Requests for
  // those windows go out only then, so their titles and app ids may still be on the way when
  // Connect returns.
  state_->registry = wl_display_get_registry(display_);
  wl_registry_add_listener(state_->registry, &listener, state_);
  // The globals, then what the window management tells of the windows there are.
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0)
    return "the compositor ended the connection";
  return "";
}

std::string WaylandClient::AddPointer(int width, int height) {
  // Kept for MoveTo, which passes them as the extent that x and y are measured against.
  width_ = width, height_ = height;
  // The virtual pointer is preferred. Fake input makes no pointer object, so state_->pointer stays
  // null and the later calls take their other branch.
  if (state_->pointers) {
    state_->pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(state_->pointers, state_->seat);
  } else if (state_->fake) {
    org_kde_kwin_fake_input_authenticate(state_->fake, "Pocklewit tests", "a pointer of the tests");
  } else {
    return "the compositor offers neither a virtual pointer nor fake input";
  }
  // The seat has a pointer once the compositor has made the device.
  if (wl_display_roundtrip(display_) < 0) return "the compositor refused a pointer";
  return "";
}

void WaylandClient::MoveTo(int x, int y) {
  // Timestamps are made up, 10 ms apart and shared with Button: a move and a press come at 10 and
  // 20. Fake input takes no time, and its coordinates are fixed-point with 8 fractional bits, so
  // 100 is sent as 25600.
  if (state_->pointer)
    zwlr_virtual_pointer_v1_motion_absolute(state_->pointer, time_ += 10, std::uint32_t(x),
                                            std::uint32_t(y), std::uint32_t(width_),
                                            std::uint32_t(height_));
  else if (state_->fake)
    org_kde_kwin_fake_input_pointer_motion_absolute(state_->fake, wl_fixed_from_int(x),
                                                    wl_fixed_from_int(y));
  Send();
}

void WaylandClient::Button(std::uint32_t code, bool down) {
  // Both protocols are given the same state values, those of wl_pointer.
  std::uint32_t state = down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
  if (state_->pointer)
    zwlr_virtual_pointer_v1_button(state_->pointer, time_ += 10, code, state);
  else if (state_->fake)
    org_kde_kwin_fake_input_button(state_->fake, code, state);
  Send();
}

// Each event a frame of its own, in the compositor's hands before the call returns.
void WaylandClient::Send() {
  // The virtual pointer's events are grouped by frames; the fake input branch has none to send.
  if (state_->pointer) zwlr_virtual_pointer_v1_frame(state_->pointer);
  wl_display_roundtrip(display_);
}

// May be asked even if Connect failed before making a State.
bool WaylandClient::CanList() const { return state_ && state_->windows; }

std::vector<std::string> WaylandClient::Listed(const std::string& app_id) {
  // Takes in titles, new windows and ends that came since the last round trip. Titles are returned
  // in the order the windows were announced.
  wl_display_roundtrip(display_);
  std::vector<std::string> titles;
  for (const auto& l : state_->listed)
    if (!l->gone && l->app_id == app_id) titles.push_back(l->title);
  return titles;
}

bool WaylandClient::CloseListed(const std::string& app_id) {
  wl_display_roundtrip(display_);
  for (const auto& l : state_->listed)
    if (!l->gone && l->app_id == app_id) {
      org_kde_plasma_window_close(l->window);
      // Delivers the request, but does not wait for the window to go: it may still be listed when
      // this returns true.
      wl_display_roundtrip(display_);
      return true;
    }
  return false;
}

}  // namespace harness
