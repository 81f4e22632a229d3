// The Win32 backend: the Unicode API, cross-built with mingw-w64 for 32-bit Windows. Its one class
// is shared by the files of this directory, each holding one concern:
//   Win32Backend.cpp  the backend made, the command line, the resources, the screen and the
//                     monitors' scales, text and the system's errors
//   Windows.cpp       the application window and the program's windows: made, placed, shown,
//                     given the mouse
//   Pictures.cpp      the pixels each window shows, and the task bar's icons
//   Events.cpp        the window procedures, the events they queue, the clock and the wait
//   MessageBox.cpp    the box, with the program's windows disabled while it is open
//
// Two window classes. The application window is never seen: a window with no pixel of its own
// that owns the program's one task bar button, with the application's title and icon. Every
// window the platform creates is owned by it, so has no button of its own, and shows a copy of
// its pixels on WM_PAINT. The window procedures only queue events; Wait hands them out one at a
// time. The platform keeps the timers and asks Wait for the next due time; one window timer
// wakes the wait then.
//
// The process is per-monitor DPI-aware (its manifest): the system hands it device pixels and
// stretches nothing. The platform's logical pixels are turned into them (Scale.h): places and the
// screen by the scale of the primary display, whose top-left corner is the program's origin;
// each window's size, pixels and mouse positions by the scale of the monitor it is on.
#pragma once

#include <windows.h>
// <windows.h> names these after their W forms; here they are the interface's methods.
#undef CreateWindow
#undef MessageBox

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Backend.h"
#include "Scale.h"

namespace backend::win32 {

constexpr wchar_t kAppClass[] = L"PocklewitApp";
constexpr wchar_t kWindowClass[] = L"PocklewitWindow";
constexpr UINT kActivateMain = WM_APP;  // the app window passes activation on to the main window
constexpr UINT_PTR kWake = 1;           // the app window's timer that ends a wait at its deadline

// Text between the program's UTF-8 and the system's UTF-16.
std::wstring Wide(const std::string& s);
std::string Utf8(const wchar_t* w);

// A window's style with and without a border.
inline DWORD StyleOf(bool border) { return border ? WS_OVERLAPPEDWINDOW : WS_POPUP; }

// Throws what could not be done, with the system's reason where it gives one.
[[noreturn]] void Fail(const std::string& what, DWORD code = GetLastError());

// One of the program's windows; its WindowId is its place in the list, from 1.
struct Win {
  HWND hwnd = nullptr;
  int left = 0, top = 0, width = 0, height = 0;  // as the program gave them, logical
  Scale scale;                                   // of the monitor it is on
  std::vector<std::uint32_t> pixels;             // as the program gave them
  int pixels_width = 0, pixels_height = 0;
  std::vector<std::uint32_t> shown;  // in device pixels, where they differ from `pixels`
  int shown_width = 0, shown_height = 0;
};

// The DPI functions of Windows 10 (user32) and 8.1 (shcore), where the system has them.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

class Win32Backend final : public Backend {
 public:
  Win32Backend();
  // The windows are left to the end of the process: destroying or hiding one can stall.
  ~Win32Backend() override = default;

  CommandLine Command() override;
  std::optional<std::span<const std::byte>> Resource(std::string_view name) override;
  Size ScreenSize() override;
  std::chrono::nanoseconds Now() override;
  void SetAppTitle(const std::string& title) override;
  void SetAppIcon(PixelView icon) override;
  WindowId CreateWindow(int left, int top, int width, int height, bool border,
                        const std::string& caption) override;
  void SetBorder(WindowId window, bool border) override;
  void SetBounds(WindowId window, int left, int top, int width, int height) override;
  void SetPixels(WindowId window, PixelView pixels) override;
  void Show(WindowId window) override;
  void SetCapture(WindowId window, bool on) override;
  std::optional<Event> Wait(std::optional<std::chrono::nanoseconds> deadline) override;
  void MessageBox(const std::string& caption, const std::string& text) override;

 private:
  // The one backend, for the window procedures, which the system calls with no object.
  static inline Win32Backend* self = nullptr;

  // ---- the system and the monitors' scales (Win32Backend.cpp) ----
  HINSTANCE instance = nullptr;
  GetDpiForWindowFn dpi_for_window = nullptr;
  GetDpiForMonitorFn dpi_for_monitor = nullptr;
  Scale primary;  // of the primary display

  int MonitorDpi(HMONITOR monitor);
  // The DPI of the monitor the window is on: Windows 10's own answer, else its monitor's (8.1),
  // else the system's.
  int WindowDpi(HWND hwnd);

  // ---- windows (Windows.cpp) ----
  std::wstring title;
  HWND app_window = nullptr;  // made with the first of ours
  bool app_shown = false;     // and its icons sent (SetIcons)
  std::vector<Win> wins;
  WindowId captured = 0;  // the window the platform gave the mouse to, if any

  Win* Find(WindowId id) { return id >= 1 && id <= (int)wins.size() ? &wins[id - 1] : nullptr; }
  void MakeAppWindow();
  // The window at its logical place, by the primary display's scale, and its logical size, by
  // its own.
  void Place(const Win& win);

  // ---- pictures and icons (Pictures.cpp) ----
  std::vector<std::uint32_t> icon_pixels;  // the application's icon, as the program gave it
  Size icon_size;

  void SetIcons();
  HICON IconOfPixels(int n);
  // The pixels as the window's scale shows them.
  static void Enlarge(Win& win);
  void Paint(const Win& win);

  // ---- events and the wait (Events.cpp) ----
  int modal = 0;  // message boxes open
  std::deque<Event> pending;
  bool lost_event = false;   // an event the window procedures had no memory to queue
  bool dispatching = false;  // in DispatchMessage, of a message the wait took
  // The deadline the wake-up timer serves, if it is set, and its period; the period it takes at
  // its next expiry (WakeAt); the deadline its last expiry served.
  std::optional<std::chrono::nanoseconds> wake;
  std::chrono::nanoseconds wake_period{}, next_period{};
  std::optional<std::chrono::nanoseconds> served;

  bool WakeAt(std::chrono::nanoseconds deadline, std::chrono::nanoseconds now);
  void Expired();
  void ForgetWake() { wake.reset(), served.reset(); }
  static DWORD Millis(std::chrono::nanoseconds span);
  void Queue(Event::Kind kind, WindowId id);
  void Push(const Event& e) noexcept;
  void Mouse(WindowId id, Event::Kind kind, Button button, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK AppProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

}  // namespace backend::win32
