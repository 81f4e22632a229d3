// The Win32 backend: the Unicode API, cross-built with mingw-w64 for 32-bit Windows.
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
#include <windows.h>
#include <windowsx.h>
// <windows.h> names these after their W forms; here they are the interface's methods.
#undef CreateWindow
#undef MessageBox

#include <algorithm>
#include <cctype>
#include <deque>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Backend.h"
#include "Scale.h"

namespace backend {
namespace {

const wchar_t kAppClass[] = L"PocklewitApp";
const wchar_t kWindowClass[] = L"PocklewitWindow";
constexpr UINT kActivateMain = WM_APP;  // the app window passes activation on to the main window
constexpr UINT_PTR kWake = 1;           // the app window's timer that ends a wait at its deadline

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();  // the terminating zero
  return s;
}

DWORD StyleOf(bool border) { return border ? WS_OVERLAPPEDWINDOW : WS_POPUP; }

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
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

template <class Fn>
Fn DllFunction(const wchar_t* dll, const char* name, bool load) {
  HMODULE module = load ? LoadLibraryW(dll) : GetModuleHandleW(dll);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

// The DPI the system gives every window where it knows no other: the system's own.
int SystemDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : Scale::kLogicalDpi;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi;
}

// Scales below 100 % are none: the program's pixels are never made smaller than the system's.
Scale ScaleOf(int dpi) { return {std::max(dpi, Scale::kLogicalDpi)}; }

class Win32Backend final : public Backend {
 public:
  Win32Backend() {
    self = this;
    instance = GetModuleHandleW(nullptr);
    dpi_for_window_ = DllFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow", false);
    dpi_for_monitor_ = DllFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor", true);
    // Read once, as the screen's size is: a later change of the primary display's scale is not
    // noticed, as a change of resolution is not.
    primary_ = ScaleOf(MonitorDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)));
  }

  // The windows are left to the end of the process: destroying or hiding one can stall.
  ~Win32Backend() override = default;

  CommandLine Command() override { return Utf8(GetCommandLineW()); }

  std::optional<std::span<const std::byte>> Resource(std::string_view name) override {
    HRSRC found = FindResourceW(nullptr, Wide(std::string(name)).c_str(), RT_RCDATA);
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    return std::span(static_cast<const std::byte*>(data), SizeofResource(nullptr, found));
  }

  Size ScreenSize() override {
    return {primary_.ToLogical(GetSystemMetrics(SM_CXSCREEN)),
            primary_.ToLogical(GetSystemMetrics(SM_CYSCREEN))};
  }

  // To the millisecond, as the window timers that end the waits count: a finer deadline would
  // fall just after a timer's expiry, and cost a second timer for the rest.
  std::chrono::nanoseconds Now() override {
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

  void SetAppTitle(const std::string& title) override {
    title_ = Wide(title);
    if (app_) SetWindowTextW(app_, title_.c_str());
  }

  // The pixels of MAINICON, the icon whose own images the task bar shows; on a scaled display
  // its icons are made from the pixels (Scale.h) instead, as the X11 backend makes them.
  void SetAppIcon(PixelView p) override {
    icon_.clear();
    icon_size_ = {};
    if (p.width <= 0 || p.height <= 0) return;
    icon_.assign(p.data, p.data + static_cast<std::size_t>(p.width) * p.height);
    icon_size_ = {p.width, p.height};
    if (app_shown_) SetIcons();
  }

  WindowId CreateWindow(int left, int top, int width, int height, bool border,
                        const std::string& caption) override {
    if (!app_) MakeAppWindow();
    HWND hwnd =
        CreateWindowExW(0, kWindowClass, Wide(caption).c_str(), StyleOf(border),
                        primary_.ToDevice(left), primary_.ToDevice(top), primary_.ToDevice(width),
                        primary_.ToDevice(height), app_, nullptr, instance, nullptr);
    if (!hwnd) Fail("Cannot create the window \"" + caption + "\"");
    Win win;
    win.hwnd = hwnd;
    win.left = left, win.top = top, win.width = width, win.height = height;
    win.scale = ScaleOf(WindowDpi(hwnd));
    wins.push_back(std::move(win));
    auto id = static_cast<WindowId>(wins.size());
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, id);
    // Made by the primary display's scale; on a monitor of another, at its own.
    if (wins.back().scale.dpi != primary_.dpi) Place(wins.back());
    return id;
  }

  void SetBorder(WindowId id, bool border) override {
    Win* win = Find(id);
    if (!win) return;
    LONG_PTR style = GetWindowLongPtrW(win->hwnd, GWL_STYLE);
    style = (style & WS_VISIBLE) | StyleOf(border);
    SetWindowLongPtrW(win->hwnd, GWL_STYLE, style);
    SetWindowPos(win->hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void SetBounds(WindowId id, int left, int top, int width, int height) override {
    Win* win = Find(id);
    if (!win) return;
    win->left = left, win->top = top, win->width = width, win->height = height;
    Place(*win);
  }

  void SetPixels(WindowId id, PixelView p) override {
    Win* win = Find(id);
    if (!win) return;
    win->pixels_width = std::max(p.width, 0);
    win->pixels_height = std::max(p.height, 0);
    win->pixels.assign(p.data,
                       p.data + static_cast<std::size_t>(win->pixels_width) * win->pixels_height);
    Enlarge(*win);
    InvalidateRect(win->hwnd, nullptr, FALSE);
  }

  void Show(WindowId id) override {
    Win* win = Find(id);
    if (!win) return;
    if (!IsWindowVisible(app_))
      SetWindowPos(app_, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(win->hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(win->hwnd);
    UpdateWindow(win->hwnd);
    // The task bar's icons once the window is drawn: under Wine, turning them into the X
    // window's icon at its map held the first picture up by a few milliseconds.
    if (!app_shown_) {
      app_shown_ = true;
      SetIcons();
    }
  }

  void SetCapture(WindowId id, bool on) override {
    Win* win = Find(id);
    if (!win) return;
    if (on) {
      captured = id;
      ::SetCapture(win->hwnd);
    } else {
      // ReleaseCapture sends WM_CAPTURECHANGED at once; that one is ours, not a loss.
      if (captured == id) captured = 0;
      if (GetCapture() == win->hwnd) ReleaseCapture();
    }
  }

  // Waits in GetMessage, woken at the deadline by a window timer. The timer is periodic and kept
  // while each deadline falls on its next expiry, so a platform timer ticking at its interval
  // costs nothing here but the wait itself.
  std::optional<Event> Wait(std::optional<std::chrono::nanoseconds> deadline) override {
    for (;;) {
      if (lost_event_) {
        lost_event_ = false;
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
        if (!deadline && wake_) KillTimer(app_, kWake), ForgetWake();
        if (GetMessageW(&msg, nullptr, 0, 0) < 0) continue;
      }
      if (msg.message == WM_QUIT) {
        // Told to quit (PostQuitMessage, or another program): the main window closes.
        Queue(Event::Kind::CloseRequest, kMainWindow);
      } else if (msg.message == WM_TIMER && msg.hwnd == app_ && msg.wParam == kWake) {
        if (wake_) Expired();
      } else {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }

  void MessageBox(const std::string& caption, const std::string& text) override {
    // The box's own loop runs our window procedures meanwhile: mouse input on the program's
    // windows is dropped, and they are disabled so that the system refuses it in the first place.
    // No wake-ups for a wait that is not running.
    if (wake_) KillTimer(app_, kWake), ForgetWake();
    std::vector<HWND> disabled;
    for (const Win& win : wins)
      if (!EnableWindow(win.hwnd, FALSE)) disabled.push_back(win.hwnd);
    modal++;
    SetLastError(0);
    int shown = MessageBoxW(app_, Wide(text).c_str(), Wide(caption).c_str(),
                            MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    DWORD error = GetLastError();
    modal--;
    for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
    if (shown <= 0) Fail("Cannot show the message box \"" + caption + "\"", error);  // Wine: -1
  }

 private:
  static inline Win32Backend* self = nullptr;
  HINSTANCE instance = nullptr;
  GetDpiForWindowFn dpi_for_window_ = nullptr;
  GetDpiForMonitorFn dpi_for_monitor_ = nullptr;
  Scale primary_;                    // of the primary display
  std::vector<std::uint32_t> icon_;  // the application's icon, as the program gave it
  Size icon_size_;
  HWND app_ = nullptr;
  bool app_shown_ = false;  // and its icons sent (SetIcons)
  std::wstring title_;
  std::vector<Win> wins;
  WindowId captured = 0;  // the window the platform gave the mouse to, if any
  int modal = 0;          // message boxes open
  std::deque<Event> pending;
  bool lost_event_ = false;  // an event the window procedures had no memory to queue
  // The deadline the wake-up timer serves, if it is set, and its period; the period it takes at
  // its next expiry (WakeAt); the deadline its last expiry served.
  std::optional<std::chrono::nanoseconds> wake_;
  std::chrono::nanoseconds wake_period_{}, next_period_{};
  std::optional<std::chrono::nanoseconds> served_;

  // The window classes, and the application window that owns every other one and the task bar
  // button. Neither class has an icon: the application window gets its own once shown, and the
  // others, owned, show none. Wine maps a window to X only when it has a size and lies on the
  // screen, and lists it in the X task bar only when it is mapped: so 1 x 1 at the screen's corner,
  // with an empty window region, which leaves it no pixel and no place for the mouse on Windows and
  // an empty shape under Wine (and no frame: Wine leaves shaped windows undecorated).
  void MakeAppWindow() {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    WNDCLASSEXW app = {};
    app.cbSize = sizeof app;
    app.lpfnWndProc = AppProc;
    app.hInstance = instance;
    app.hCursor = arrow;
    app.lpszClassName = kAppClass;
    if (!RegisterClassExW(&app)) Fail("Cannot register the window class PocklewitApp");
    // No CS_DBLCLKS: the second press of a double click is a plain press.
    WNDCLASSEXW win = app;
    win.lpfnWndProc = WindowProc;
    win.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&win)) Fail("Cannot register the window class PocklewitWindow");
    // A captioned window is one the task bar lists. It stays hidden until the main window is
    // first shown.
    app_ = CreateWindowExW(0, kAppClass, title_.c_str(),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 1, 1, nullptr,
                           nullptr, instance, nullptr);
    if (!app_) Fail("Cannot create the application window");
    HRGN nothing = CreateRectRgn(0, 0, 0, 0);
    if (!nothing || !SetWindowRgn(app_, nothing, FALSE)) {
      if (nothing) DeleteObject(nothing);
      Fail("Cannot hide the application window");
    }
  }

  // The application window's icons at 16 and 32 logical pixels: MAINICON's own images at those
  // sizes, or where the primary display is scaled, made from its pixels. An icon that cannot be
  // made leaves the system's default one.
  void SetIcons() {
    for (auto [which, size] : {std::pair{ICON_BIG, 32}, std::pair{ICON_SMALL, 16}}) {
      int n = primary_.ToDevice(size);
      HICON icon = primary_.Unscaled() || icon_.empty()
                       ? static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, n, n, 0))
                       : IconOfPixels(n);
      // Kept for as long as the process runs, as the windows are.
      if (icon) SendMessageW(app_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
  }

  // An n x n icon of the application's pixels (Scale.h), or none.
  HICON IconOfPixels(int n) {
    std::vector<std::uint32_t> pixels =
        IconAt({icon_size_.width, icon_size_.height, icon_.data()}, n);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = n;
    bmi.bmiHeader.biHeight = -n;  // rows from the top
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(n, n, 1, 1, nullptr);
    HICON icon = nullptr;
    if (colour && mask) {
      std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
      ICONINFO info = {TRUE, 0, 0, mask, colour};
      icon = CreateIconIndirect(&info);
    }
    if (colour) DeleteObject(colour);
    if (mask) DeleteObject(mask);
    return icon;
  }

  // Throws what could not be done, with the system's reason where it gives one.
  [[noreturn]] static void Fail(const std::string& what, DWORD code = GetLastError()) {
    if (!code) throw std::runtime_error(what);
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text ? Utf8(text) : "";
    LocalFree(text);
    while (!reason.empty() &&
           (std::isspace(static_cast<unsigned char>(reason.back())) || reason.back() == '.'))
      reason.pop_back();
    throw std::runtime_error(what + ": " + (reason.empty() ? "error" : reason) + " (" +
                             std::to_string(code) + ")");
  }

  // Sets the wake-up timer to expire at `deadline` (or the whole millisecond after it), unless
  // it already does; false if there is no timer to be had. Set during a tick, its first expiry
  // comes sooner than the ticks' interval by what the tick took so far: where `deadline` follows
  // one the timer served, it takes that interval once it has expired (Expired), so that a
  // platform timer ticking at its interval needs no new timer at each tick.
  bool WakeAt(std::chrono::nanoseconds deadline, std::chrono::nanoseconds now) {
    if (wake_ == deadline) return true;
    DWORD ms = Millis(deadline - now);
    if (!SetTimer(app_, kWake, ms, nullptr)) return ForgetWake(), false;
    wake_ = deadline, wake_period_ = std::chrono::milliseconds(ms);
    next_period_ = served_ && deadline > *served_
                       ? std::chrono::milliseconds(Millis(deadline - *served_))
                       : wake_period_;
    return true;
  }

  // The wake-up timer expired, for the deadline it served; it is set anew, from now, where its
  // period is to change.
  void Expired() {
    served_ = *wake_;
    if (next_period_ != wake_period_ && SetTimer(app_, kWake, Millis(next_period_), nullptr))
      wake_period_ = next_period_;
    *wake_ += wake_period_;
  }

  void ForgetWake() { wake_.reset(), served_.reset(); }

  static DWORD Millis(std::chrono::nanoseconds span) {
    std::int64_t ms = std::chrono::ceil<std::chrono::milliseconds>(span).count();
    return static_cast<DWORD>(std::clamp<std::int64_t>(ms, 1, USER_TIMER_MAXIMUM));
  }

  Win* Find(WindowId id) { return id >= 1 && id <= (int)wins.size() ? &wins[id - 1] : nullptr; }

  int MonitorDpi(HMONITOR monitor) {
    UINT x = 0, y = 0;
    if (monitor && dpi_for_monitor_ && dpi_for_monitor_(monitor, kEffectiveDpi, &x, &y) == S_OK)
      return static_cast<int>(x);
    return SystemDpi();
  }

  // The DPI of the monitor the window is on: Windows 10's own answer, else its monitor's (8.1),
  // else the system's.
  int WindowDpi(HWND hwnd) {
    if (dpi_for_window_) return static_cast<int>(dpi_for_window_(hwnd));
    return MonitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
  }

  // The window at its logical place, by the primary display's scale, and its logical size, by
  // its own.
  void Place(const Win& win) {
    SetWindowPos(win.hwnd, nullptr, primary_.ToDevice(win.left), primary_.ToDevice(win.top),
                 win.scale.ToDevice(win.width), win.scale.ToDevice(win.height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The pixels as the window's scale shows them.
  static void Enlarge(Win& win) {
    win.shown_width = win.scale.ToDevice(win.pixels_width);
    win.shown_height = win.scale.ToDevice(win.pixels_height);
    if (win.scale.Unscaled())
      win.shown.clear();
    else
      win.shown = backend::Enlarge({win.pixels_width, win.pixels_height, win.pixels.data()},
                                   win.shown_width, win.shown_height);
  }

  void Queue(Event::Kind kind, WindowId id) {
    Event e;
    e.kind = kind;
    e.window = id;
    Push(e);
  }

  // The window procedures queue events; the system calls them, so nothing may unwind through
  // them: an event that finds no memory is reported by the next Wait.
  void Push(const Event& e) noexcept {
    try {
      pending.push_back(e);
    } catch (const std::bad_alloc&) {
      lost_event_ = true;
    }
  }

  void Mouse(WindowId id, Event::Kind kind, Button button, WPARAM wParam, LPARAM lParam) {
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

  void Paint(const Win& win) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(win.hwnd, &ps);
    if (!win.pixels.empty()) {
      const std::vector<std::uint32_t>& pixels = win.scale.Unscaled() ? win.pixels : win.shown;
      int width = win.shown_width, height = win.shown_height;
      BITMAPINFO bmi = {};
      bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
      bmi.bmiHeader.biWidth = width;
      bmi.bmiHeader.biHeight = -height;  // rows from the top
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;  // 0xAARRGGBB in memory is blue, green, red, unused
      bmi.bmiHeader.biCompression = BI_RGB;
      SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels.data(), &bmi,
                        DIB_RGB_COLORS);
      ExcludeClipRect(dc, 0, 0, width, height);
    }
    FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    EndPaint(win.hwnd, &ps);
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
        win.scale = ScaleOf(LOWORD(wParam));
        Enlarge(win);
        b->Place(win);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  static LRESULT CALLBACK AppProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win32Backend* b = self;
    if (!b || b->wins.empty()) return DefWindowProcW(hwnd, msg, wParam, lParam);
    HWND main = b->wins.front().hwnd;
    switch (msg) {
      case WM_CLOSE:  // Close on the task bar button closes the main window
        b->Queue(Event::Kind::CloseRequest, kMainWindow);
        return 0;
      case WM_ACTIVATE:
        // Clicking the task bar button activates this window; the user means the main window.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
          PostMessageW(hwnd, kActivateMain, 0, 0);
        break;
      case kActivateMain:
        if (GetActiveWindow() == hwnd && IsWindowVisible(main) && IsWindowEnabled(main))
          SetActiveWindow(main);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
};

}  // namespace

Backend& GetBackend() {
  static Win32Backend win32;
  return win32;
}

}  // namespace backend
