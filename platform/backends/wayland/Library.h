// libwayland-client, loaded when the Wayland backend starts and not before: a program that runs
// on X11 never maps it (nor libffi, which it needs). As SDL2 does it, its functions are called
// through pointers filled in from the loaded library, under their own names: the macros below
// turn each call of the protocols' inline functions into a call through the pointer. The
// protocols' interfaces, the core's included, are generated into the program itself
// (wayland-scanner), so that no data is needed from the library.
//
// The backend's files include Protocols.h, which makes the calls by name go through here.
#pragma once

#include <wayland-client-core.h>

#include <string>

// clang-format off
#define WAYLAND_FUNCTIONS(F)                                                                    \
  F(wl_display_connect) F(wl_display_disconnect) F(wl_display_get_fd) F(wl_display_flush)       \
  F(wl_display_roundtrip) F(wl_display_dispatch_pending) F(wl_display_prepare_read)             \
  F(wl_display_read_events) F(wl_display_cancel_read) F(wl_display_get_error)                   \
  F(wl_proxy_marshal_flags) F(wl_proxy_add_listener) F(wl_proxy_destroy) F(wl_proxy_get_version) \
  F(wl_proxy_set_user_data) F(wl_proxy_get_user_data)
// clang-format on

namespace backend::wayland {

struct Library {
#define WAYLAND_DECLARE(name) decltype(&::name) name = nullptr;
  WAYLAND_FUNCTIONS(WAYLAND_DECLARE)
#undef WAYLAND_DECLARE
};
extern Library wl;

// Loads the library and finds its functions; false, with why not, where it cannot.
bool LoadLibrary(std::string* why);

}  // namespace backend::wayland
