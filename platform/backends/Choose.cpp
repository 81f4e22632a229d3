// Which backend a Linux program runs on, decided here once, at start: Wayland's where
// WAYLAND_DISPLAY names a compositor that offers the layer shell, X11's everywhere else (through
// Xwayland on GNOME and weston). POCKLEWIT_BACKEND=x11 or =wayland forces either, as GDK_BACKEND
// and QT_QPA_PLATFORM do for GTK and Qt. Without WAYLAND_DISPLAY nothing of Wayland is tried or
// loaded.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "SetUpLimit.h"
#include "wayland/WaylandBackend.h"
#include "x11/X11Backend.h"

namespace backend {
namespace {

std::unique_ptr<Backend> Choose() {
  const char* forced = std::getenv("POCKLEWIT_BACKEND");
  std::string name = forced ? forced : "";
  if (name != "" && name != "x11" && name != "wayland") {
    std::fprintf(stderr, "pocklewit: POCKLEWIT_BACKEND is \"%s\": it can be x11 or wayland\n",
                 forced);
    std::exit(1);
  }
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (name == "wayland" || (name.empty() && socket && *socket)) {
    std::string why;
    if (auto wayland = wayland::WaylandBackend::Open(&why)) return wayland;
    if (name == "wayland") {
      std::fprintf(stderr, "pocklewit: cannot run on Wayland: %s\n", why.c_str());
      std::exit(1);
    }
  }
  return std::make_unique<x11::X11Backend>();
}

}  // namespace

// Never destroyed: it lives as long as the process, and what it holds stays reachable to the end.
Backend& GetBackend() {
  static Backend* const backend = Choose().release();
  return *backend;
}

// Asked once, when the first box opens.
Backend* wayland::X11ForBox(const std::string& unsaid) {
  static Backend* const x11 = [&]() -> Backend* {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    LimitSetUp("display", display, unsaid);
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    SetUpAnswered();
    bool reached = !xcb_connection_has_error(conn);
    xcb_disconnect(conn);
    return reached ? new x11::X11Backend : nullptr;
  }();
  return x11;
}

}  // namespace backend
