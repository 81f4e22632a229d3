// The message box. Wayland has none of its own, and a client draws every box itself: where
// DISPLAY reaches an X server too (Xwayland, as Wayland desktops run one), the box is the X11
// backend's; else the message goes to stderr, where a desktop's session log keeps it.
#include <cerrno>
#include <cstdio>

#include "WaylandBackend.h"

namespace backend::wayland {

void WaylandBackend::MessageBox(const std::string& caption, const std::string& text) {
  // The windows are left as they are meanwhile: a press taken away by the box was let go.
  if (wl_display_flush(display) < 0 && errno != EAGAIN) LostConnection();
  if (Backend* x11 = X11ForBox(caption + ": " + text)) {
    x11->SetAppTitle(title);
    x11->MessageBox(caption, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace backend::wayland
