// The protocols the Wayland backend speaks, their calls going through the library loaded at
// start (Library.h): include this instead of <wayland-client.h>, and before any protocol header.
#pragma once

#include "Library.h"

// A macro's own name is not expanded again within its expansion, so the member after `wl.` stays
// as written. These lines come after Library.h, which declares the members and takes their types
// by the plain names, and before the protocol headers, whose inline functions pick them up. The
// pointers are null until LoadLibrary succeeds, so no call may come before that.
#define wl_display_connect (backend::wayland::wl.wl_display_connect)
#define wl_display_disconnect (backend::wayland::wl.wl_display_disconnect)
#define wl_display_get_fd (backend::wayland::wl.wl_display_get_fd)
#define wl_display_flush (backend::wayland::wl.wl_display_flush)
#define wl_display_roundtrip (backend::wayland::wl.wl_display_roundtrip)
#define wl_display_dispatch_pending (backend::wayland::wl.wl_display_dispatch_pending)
#define wl_display_prepare_read (backend::wayland::wl.wl_display_prepare_read)
#define wl_display_read_events (backend::wayland::wl.wl_display_read_events)
#define wl_display_cancel_read (backend::wayland::wl.wl_display_cancel_read)
#define wl_display_get_error (backend::wayland::wl.wl_display_get_error)
// The protocols' inline requests are built on these: wl_surface_commit, for one, calls
// wl_proxy_marshal_flags on the surface's proxy.
#define wl_proxy_marshal_flags (backend::wayland::wl.wl_proxy_marshal_flags)
#define wl_proxy_add_listener (backend::wayland::wl.wl_proxy_add_listener)
#define wl_proxy_destroy (backend::wayland::wl.wl_proxy_destroy)
#define wl_proxy_get_version (backend::wayland::wl.wl_proxy_get_version)
#define wl_proxy_set_user_data (backend::wayland::wl.wl_proxy_set_user_data)
#define wl_proxy_get_user_data (backend::wayland::wl.wl_proxy_get_user_data)

#include <wayland-client-protocol.h>

#include "fractional-scale-v1-client-protocol.h"
#include "kde-primary-output-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
