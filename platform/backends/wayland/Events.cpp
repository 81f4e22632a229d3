// The wait: what changed in each window committed, one commit a window, so that a tick's two
// moves are one set of margins; then a sleep in poll on the connection and on a timer set to the
// deadline itself, to the nanosecond, until the compositor says something or the deadline comes.
#include <poll.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>

#include "WaylandBackend.h"

namespace backend::wayland {

void WaylandBackend::Commit() {
  for (Win& win : wins) {
    if (!win.dirty || !win.layer) continue;
    if (win.sized)
      zwlr_layer_surface_v1_set_size(win.layer, static_cast<std::uint32_t>(std::max(1, win.width)),
                                     static_cast<std::uint32_t>(std::max(1, win.height)));
    if (win.moved) zwlr_layer_surface_v1_set_margin(win.layer, win.y, 0, 0, win.x);
    // Before its first configure a commit would be refused for want of one; its state goes with
    // the commit after it.
    if (!win.configured) continue;
    wl_surface_commit(win.surface);
    win.moved = win.sized = win.dirty = false;
  }
}

void WaylandBackend::Dispatch() {
  if (wl_display_dispatch_pending(display) < 0) LostConnection();
  if (refused) {
    Refused r = std::move(*refused);
    refused.reset();
    throw r;
  }
}

std::optional<Event> WaylandBackend::Wait(std::optional<std::chrono::nanoseconds> deadline) {
  for (;;) {
    Dispatch();
    if (!ready.empty()) {
      Event e = ready.front();
      ready.pop_front();
      return e;
    }
    Commit();
    if (wl_display_flush(display) < 0 && errno != EAGAIN) LostConnection();
    // The last Now() is never later than the present (Backend.h): a deadline at or before it has
    // passed, with no clock to read here. Past the deadline already, what came meanwhile is still
    // taken in.
    bool past = deadline && *deadline <= last_now;
    if (deadline && !past && deadline != armed && timer >= 0) {
      // Zero would disarm the timer: the earliest time there is, then.
      auto ns = std::max<std::int64_t>(deadline->count(), 1);
      itimerspec at = {{0, 0}, {ns / 1000000000, ns % 1000000000}};
      timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
      armed = deadline;
    }
    if (wl_display_prepare_read(display) != 0) continue;  // events came in meanwhile
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {timer, POLLIN, 0}};
    int n;
    if (past) {
      n = poll(fds, 1, 0);
    } else if (deadline && timer < 0) {
      auto ns = (*deadline - last_now).count();
      timespec left = {ns / 1000000000, ns % 1000000000};
      n = ppoll(fds, 1, &left, nullptr);
    } else {
      n = poll(fds, deadline ? 2 : 1, -1);
    }
    if (n > 0 && fds[0].revents) {
      if (wl_display_read_events(display) < 0) LostConnection();
      continue;
    }
    wl_display_cancel_read(display);
    if (n < 0) continue;  // a signal
    // The timer stays readable until it is set again: the deadline has passed.
    if (past || n == 0 || fds[1].revents) return std::nullopt;
  }
}

}  // namespace backend::wayland
