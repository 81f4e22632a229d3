// The window procedures and the events they queue, the clock, and the wait: GetMessage, woken at
// the deadline by the application window's timer.
#include <windowsx.h>

#include <algorithm>
#include <new>

#include "Win32Backend.h"

namespace backend::win32 {

// To the millisecond, as the window timers that end the waits count: a finer deadline would
// fall just after a timer's expiry, and cost a second timer for the rest.
std::chrono::nanoseconds Win32Backend::Now() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<std::int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return std::chrono::milliseconds(c.QuadPart / frequency * 1000 +
                                   c.QuadPart % frequency * 1000 / frequency);
}

// Waits in GetMessage, woken at the deadline by a window timer. The timer is periodic and kept
// while each deadline falls on its next expiry, so a platform timer ticking at its interval
// costs nothing here but the wait itself.
std::optional<Event> Win32Backend::Wait(std::optional<std::chrono::nanoseconds> deadline) {
  for (;;) {
    if (lost_event) {
      lost_event = false;
      throw std::bad_alloc();
    }
    if (!pending.empty()) {
      Event e = pending.front();
      pending.pop_front();
      return e;
    }
    std::chrono::nanoseconds now = Now();
    if (deadline && now >= *deadline) return std::nullopt;
    MSG msg;
    if (deadline && !WakeAt(*deadline, now)) {
      // No timer to be had: a time-out instead.
      MsgWaitForMultipleObjectsEx(0, nullptr, Millis(*deadline - now), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
    } else {
      if (!deadline && wake) KillTimer(app_window, kWake), ForgetWake();
      if (GetMessageW(&msg, nullptr, 0, 0) < 0) continue;
    }
    if (msg.message == WM_QUIT) {
      // Told to quit (PostQuitMessage, or another program): the main window closes.
      Queue(Event::Kind::CloseRequest, kMainWindow);
    } else if (msg.message == WM_TIMER && msg.hwnd == app_window && msg.wParam == kWake) {
      if (wake) Expired();
    } else {
      TranslateMessage(&msg);
      dispatching = true;
      DispatchMessageW(&msg);
      dispatching = false;
    }
  }
}

// Sets the wake-up timer to expire at `deadline` (or the whole millisecond after it), unless
// it already does; false if there is no timer to be had. Set during a tick, its first expiry
// comes sooner than the ticks' interval by what the tick took so far: where `deadline` follows
// one the timer served, it takes that interval once it has expired (Expired), so that a
// platform timer ticking at its interval needs no new timer at each tick.
bool Win32Backend::WakeAt(std::chrono::nanoseconds deadline, std::chrono::nanoseconds now) {
  if (wake == deadline) return true;
  DWORD ms = Millis(deadline - now);
  if (!SetTimer(app_window, kWake, ms, nullptr)) return ForgetWake(), false;
  wake = deadline, wake_period = std::chrono::milliseconds(ms);
  next_period = served && deadline > *served ? std::chrono::milliseconds(Millis(deadline - *served))
                                             : wake_period;
  return true;
}

// The wake-up timer expired, for the deadline it served; it is set anew, from now, where its
// period is to change.
void Win32Backend::Expired() {
  served = *wake;
  if (next_period != wake_period && SetTimer(app_window, kWake, Millis(next_period), nullptr))
    wake_period = next_period;
  *wake += wake_period;
}

DWORD Win32Backend::Millis(std::chrono::nanoseconds span) {
  std::int64_t ms = std::chrono::ceil<std::chrono::milliseconds>(span).count();
  return static_cast<DWORD>(std::clamp<std::int64_t>(ms, 1, USER_TIMER_MAXIMUM));
}

void Win32Backend::Queue(Event::Kind kind, WindowId id) {
  Event e;
  e.kind = kind;
  e.window = id;
  Push(e);
}

// The window procedures queue events; the system calls them, so nothing may unwind through
// them: an event that finds no memory is reported by the next Wait.
void Win32Backend::Push(const Event& e) noexcept {
  try {
    pending.push_back(e);
  } catch (const std::bad_alloc&) {
    lost_event = true;
  }
  // Queued while GetMessage itself ran the window procedure (a message sent from elsewhere, the
  // display's own events under Wine, as when the window manager takes the focus from under a
  // press): GetMessage would go on waiting for a posted message, which may be long in coming
  // (none while the button is held and the window is minimised). An empty one ends that wait.
  if (!dispatching) PostMessageW(app_window, WM_NULL, 0, 0);
}

void Win32Backend::Mouse(WindowId id, Event::Kind kind, Button button, WPARAM wParam,
                         LPARAM lParam) {
  if (modal) return;
  Event e;
  e.kind = kind;
  e.window = id;
  e.button = button;
  // Signed: a release under capture may lie left of or above the window.
  const Scale& scale = wins[id - 1].scale;
  e.x = scale.ToLogical(GET_X_LPARAM(lParam));
  e.y = scale.ToLogical(GET_Y_LPARAM(lParam));
  if (wParam & MK_SHIFT) e.shift |= kShift;
  if (wParam & MK_CONTROL) e.shift |= kCtrl;
  if (GetKeyState(VK_MENU) < 0) e.shift |= kAlt;
  if (wParam & MK_LBUTTON) e.shift |= kLeftHeld;
  if (wParam & MK_RBUTTON) e.shift |= kRightHeld;
  if (wParam & MK_MBUTTON) e.shift |= kMiddleHeld;
  Push(e);
}

LRESULT CALLBACK Win32Backend::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto id = static_cast<WindowId>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  Win32Backend* b = self;
  if (!b || !b->Find(id)) return DefWindowProcW(hwnd, msg, wParam, lParam);
  using K = Event::Kind;
  switch (msg) {
    case WM_LBUTTONDOWN:
      return b->Mouse(id, K::ButtonDown, Button::Left, wParam, lParam), 0;
    case WM_LBUTTONUP:
      return b->Mouse(id, K::ButtonUp, Button::Left, wParam, lParam), 0;
    case WM_MBUTTONDOWN:
      return b->Mouse(id, K::ButtonDown, Button::Middle, wParam, lParam), 0;
    case WM_MBUTTONUP:
      return b->Mouse(id, K::ButtonUp, Button::Middle, wParam, lParam), 0;
    case WM_RBUTTONDOWN:
      return b->Mouse(id, K::ButtonDown, Button::Right, wParam, lParam), 0;
    case WM_RBUTTONUP:
      return b->Mouse(id, K::ButtonUp, Button::Right, wParam, lParam), 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      // The system took the mouse away while the platform held it.
      if (b->captured == id) {
        b->captured = 0;
        b->Queue(K::CaptureLost, id);
      }
      break;
    case WM_WINDOWPOSCHANGED:
      // Hidden while the mouse is held on it (its owner minimised, from the task bar say): the
      // press ends there, as if the user had let go.
      if ((reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW) &&
          b->captured == id) {
        b->captured = 0;
        b->Queue(K::CaptureLost, id);
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      break;
    case WM_CLOSE:  // Alt+F4, the system menu, the window manager's close button
      b->Queue(K::CloseRequest, id);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      b->Paint(*b->Find(id));
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: its size and pixels at that scale, its place
      // the logical one still (not the place the system suggests).
      Win& win = *b->Find(id);
      win.scale = Scale::Of(LOWORD(wParam));
      Enlarge(win);
      b->Place(win);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK Win32Backend::AppProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Win32Backend* b = self;
  if (!b || b->wins.empty()) return DefWindowProcW(hwnd, msg, wParam, lParam);
  HWND main = b->wins.front().hwnd;
  switch (msg) {
    case WM_CLOSE:  // Close on the task bar button closes the main window
      b->Queue(Event::Kind::CloseRequest, kMainWindow);
      return 0;
    case WM_ACTIVATE:
      // Clicking the task bar button activates this window; the user means the main window.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) PostMessageW(hwnd, kActivateMain, 0, 0);
      break;
    case kActivateMain:
      if (GetActiveWindow() == hwnd && IsWindowVisible(main) && IsWindowEnabled(main))
        SetActiveWindow(main);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace backend::win32
