// Events and the wait: what each window selects, X events made into the interface's, and the
// sleep until the next event or the deadline.
//
// A window selects only the events the platform needs: mouse buttons, the pointer leaving while
// a button is held, and its own end while it stands still. The wait sleeps in poll on the
// connection and on a timer set to the deadline itself, to the nanosecond: a tick while bouncing
// is then its two moves in one write, the timer set, and one poll.
#include <poll.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "X11Backend.h"

namespace backend::x11 {
namespace {

// Only while a button is held does the pointer leaving matter; selecting it always would wake the
// program each time the moving window slips out from under a resting pointer.
constexpr std::uint32_t kHeldEvents = kEvents | XCB_EVENT_MASK_LEAVE_WINDOW;
// A window that moves learns of its end from the next move's error; one that stands still is
// told by the server. Selecting that while moving would cost a wakeup per move.
constexpr std::uint32_t kDestroyEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// The modifiers and buttons of an X event's state, as ShiftBits.
unsigned ShiftOf(unsigned state) {
  unsigned s = 0;
  if (state & XCB_MOD_MASK_SHIFT) s |= kShift;
  if (state & XCB_MOD_MASK_1) s |= kAlt;
  if (state & XCB_MOD_MASK_CONTROL) s |= kCtrl;
  if (state & XCB_BUTTON_MASK_1) s |= kLeftHeld;
  if (state & XCB_BUTTON_MASK_2) s |= kMiddleHeld;
  if (state & XCB_BUTTON_MASK_3) s |= kRightHeld;
  return s;
}

}  // namespace

std::optional<Event> X11Backend::Wait(std::optional<std::chrono::nanoseconds> deadline) {
  for (;;) {
    if (!ready.empty()) {
      Event e = ready.front();
      ready.pop_front();
      return e;
    }
    TakeStacking();  // before the events: these may read some in
    TakeFrame();
    if (app_show_waits && TakeManagerName()) ShowAppWindow();
    if (!Flush()) LostConnection();
    bool handled = false;  // events handled here may have asked something of the server
    while (xcb_generic_event_t* ev = NextQueued()) {
      std::optional<Event> e = Translate(ev);
      std::free(ev);
      if (e) return e;
      handled = true;
    }
    if (handled) continue;
    // A creation's answer: a refusal is thrown once all that came before it is taken in.
    if (Settle()) continue;
    // The last Now() is never later than the present (Backend.h): a deadline at or before it has
    // passed, with no clock to read here. Past the deadline already, what came meanwhile is still
    // taken in.
    if (deadline && *deadline <= last_now) {
      if (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
        read_ahead.push_back(ev);
        continue;
      }
      return std::nullopt;
    }
    if (watching_destroy != (!deadline || *deadline - last_now >= kIdleWait)) {
      WatchDestroy(!watching_destroy);
      continue;  // flushed at the top
    }
    if (deadline && deadline != armed && timer >= 0) {
      // Zero would disarm the timer: the earliest time there is, then.
      auto ns = std::max<std::int64_t>(deadline->count(), 1);
      itimerspec at = {{0, 0}, {ns / 1000000000, ns % 1000000000}};
      timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
      armed = deadline;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {timer, POLLIN, 0}};
    int ready_fds;
    if (deadline && timer < 0) {
      auto ns = (*deadline - last_now).count();
      timespec left = {ns / 1000000000, ns % 1000000000};
      if ((ready_fds = ppoll(fds, 1, &left, nullptr)) == 0) return std::nullopt;
    } else {
      ready_fds = poll(fds, deadline ? 2 : 1, -1);
    }
    if (ready_fds < 0) continue;  // a signal
    if (fds[0].revents) {
      if (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) read_ahead.push_back(ev);
      if (xcb_connection_has_error(conn)) LostConnection();
    } else if (fds[1].revents) {
      return std::nullopt;
    }
  }
}

WindowId X11Backend::IdOf(xcb_window_t w) {
  if (w && w == app_window) return wins.empty() ? 0 : kMainWindow;
  for (size_t i = 0; i < wins.size(); i++)
    if (wins[i].w == w) return static_cast<WindowId>(i + 1);
  return 0;
}

Event X11Backend::CloseRequest(WindowId id) {
  Event e;
  e.kind = Event::Kind::CloseRequest;
  e.window = id;
  return e;
}

X11Backend::~X11Backend() {
  for (xcb_generic_event_t* ev : read_ahead) std::free(ev);
}

xcb_generic_event_t* X11Backend::NextQueued() {
  if (read_ahead.empty()) return xcb_poll_for_queued_event(conn);
  xcb_generic_event_t* ev = read_ahead.front();
  read_ahead.pop_front();
  return ev;
}

void X11Backend::Select() {
  for (Win& win : wins) {
    std::uint32_t mask = (held ? kHeldEvents : kEvents) | (watching_destroy ? kDestroyEvents : 0);
    if (mask != win.mask)
      xcb_change_window_attributes(conn, win.w, XCB_CW_EVENT_MASK, &(win.mask = mask));
  }
}

void X11Backend::Hold(unsigned now) {
  bool changed = !held != !now;
  held = now;
  if (!changed) return;
  Select();
  if (!held) FollowCompositor();  // put off while held
}

void X11Backend::WatchDestroy(bool on) {
  watching_destroy = on;
  Select();
}

// A window manager asking whether we still answer.
bool X11Backend::AnswerPing(const xcb_client_message_event_t& ev) {
  if (ev.type != atoms[kWM_PROTOCOLS] || ev.data.data32[0] != atoms[k_NET_WM_PING]) return false;
  xcb_client_message_event_t reply = ev;
  reply.response_type = XCB_CLIENT_MESSAGE;
  reply.window = root;
  xcb_send_event(conn, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&reply));
  return true;
}

std::optional<Event> X11Backend::Translate(const xcb_generic_event_t* ev) {
  Event e;
  if (CompositorChanged(ev)) return std::nullopt;
  switch (ev->response_type & 0x7F) {
    case 0: {
      auto& error = *reinterpret_cast<const xcb_generic_error_t*>(ev);
      if (!RestackRefused(error)) Error(error);
      return std::nullopt;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto& b = *reinterpret_cast<const xcb_button_press_event_t*>(ev);
      static const unsigned bits[] = {kLeftHeld, kMiddleHeld, kRightHeld};
      static const Button buttons[] = {Button::Left, Button::Middle, Button::Right};
      if (b.detail < 1 || b.detail > 3) return std::nullopt;  // wheel and others
      e.window = IdOf(b.event);
      if (!e.window || b.event == app_window) return std::nullopt;
      bool down = (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
      unsigned bit = bits[b.detail - 1];
      Hold(down ? held | bit : held & ~bit);
      e.kind = down ? Event::Kind::ButtonDown : Event::Kind::ButtonUp;
      e.button = buttons[b.detail - 1];
      e.x = scale.ToLogical(b.event_x), e.y = scale.ToLogical(b.event_y);
      // The state is the one before the event; report the one after it.
      e.shift = down ? ShiftOf(b.state) | bit : ShiftOf(b.state) & ~bit;
      return e;
    }
    case XCB_LEAVE_NOTIFY: {
      // Another client took the pointer while a button was down.
      auto& l = *reinterpret_cast<const xcb_leave_notify_event_t*>(ev);
      e.window = IdOf(l.event);
      if (l.mode != XCB_NOTIFY_MODE_GRAB || !held || !e.window) return std::nullopt;
      Hold(0);
      e.kind = Event::Kind::CaptureLost;
      return e;
    }
    case XCB_DESTROY_NOTIFY:
      if (WindowId id = IdOf(reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window))
        return CloseRequest(id);
      return std::nullopt;
    case XCB_UNMAP_NOTIFY:
      // The application minimised (or its desktop left): its windows go with it, as on Windows.
      // A button held on one of them is let go with it: the server ends the press's grab with a
      // Leave of mode Normal and sends no release.
      if (reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->window != app_window)
        return std::nullopt;
      if (std::exchange(unmap_asked, false)) return std::nullopt;  // out of sight of its frame
      minimised = true;
      for (size_t i = 0; i < wins.size(); i++) {
        if (!wins[i].shown) continue;
        xcb_unmap_window(conn, wins[i].w);
        if (held) {
          e.kind = Event::Kind::CaptureLost;
          e.window = static_cast<WindowId>(i + 1);
          ready.push_back(e);
        }
      }
      Hold(0);
      return std::nullopt;
    case XCB_CONFIGURE_NOTIFY:
      Configured(*reinterpret_cast<const xcb_configure_notify_event_t*>(ev));
      return std::nullopt;
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t*>(ev)->window == app_window) AskFrame();
      [[fallthrough]];
    case XCB_FOCUS_IN:
      // The application back or activated, from the task bar say: its windows come to the front
      // of the desktop's, never over another program's unmanaged ones (Stacking.cpp). (The
      // window is the second field of both.)
      if (reinterpret_cast<const xcb_map_notify_event_t*>(ev)->event == app_window) Raise();
      return std::nullopt;
    case XCB_CLIENT_MESSAGE: {
      auto& c = *reinterpret_cast<const xcb_client_message_event_t*>(ev);
      if (AnswerPing(c) || !IdOf(c.window) || c.type != atoms[kWM_PROTOCOLS] ||
          c.data.data32[0] != atoms[kWM_DELETE_WINDOW])
        return std::nullopt;
      return CloseRequest(IdOf(c.window));
    }
  }
  return std::nullopt;
}

}  // namespace backend::x11
