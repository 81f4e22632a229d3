// The application window, which owns the task bar button and every other window, and the
// program's windows: made, given a border, placed, shown and given the mouse.
#include "Win32Backend.h"

namespace backend::win32 {

void Win32Backend::SetAppTitle(const std::string& t) {
  title = Wide(t);
  if (app_window) SetWindowTextW(app_window, title.c_str());
}

WindowId Win32Backend::CreateWindow(int left, int top, int width, int height, bool border,
                                    const std::string& caption) {
  if (!app_window) MakeAppWindow();
  HWND hwnd =
      CreateWindowExW(0, kWindowClass, Wide(caption).c_str(), StyleOf(border),
                      primary.ToDevice(left), primary.ToDevice(top), primary.ToDevice(width),
                      primary.ToDevice(height), app_window, nullptr, instance, nullptr);
  if (!hwnd) Fail("Cannot create the window \"" + caption + "\"");
  Win win;
  win.hwnd = hwnd;
  win.left = left, win.top = top, win.width = width, win.height = height;
  win.scale = Scale::Of(WindowDpi(hwnd));
  wins.push_back(std::move(win));
  auto id = static_cast<WindowId>(wins.size());
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, id);
  // Made by the primary display's scale; on a monitor of another, at its own.
  if (wins.back().scale.dpi != primary.dpi) Place(wins.back());
  return id;
}

// The window classes, and the application window that owns every other one and the task bar
// button. Neither class has an icon: the application window gets its own once shown, and the
// others, owned, show none. Wine maps a window to X only when it has a size and lies on the
// screen, and lists it in the X task bar only when it is mapped: so 1 x 1 at the screen's corner,
// with an empty window region, which leaves it no pixel and no place for the mouse on Windows and
// an empty shape under Wine (and no frame: Wine leaves shaped windows undecorated).
void Win32Backend::MakeAppWindow() {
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
  app_window = CreateWindowExW(0, kAppClass, title.c_str(),
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 1, 1,
                               nullptr, nullptr, instance, nullptr);
  if (!app_window) Fail("Cannot create the application window");
  HRGN nothing = CreateRectRgn(0, 0, 0, 0);
  if (!nothing || !SetWindowRgn(app_window, nothing, FALSE)) {
    if (nothing) DeleteObject(nothing);
    Fail("Cannot hide the application window");
  }
}

void Win32Backend::SetBorder(WindowId id, bool border) {
  Win* win = Find(id);
  if (!win) return;
  LONG_PTR style = GetWindowLongPtrW(win->hwnd, GWL_STYLE);
  style = (style & WS_VISIBLE) | StyleOf(border);
  SetWindowLongPtrW(win->hwnd, GWL_STYLE, style);
  SetWindowPos(win->hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Backend::SetBounds(WindowId id, int left, int top, int width, int height) {
  Win* win = Find(id);
  if (!win) return;
  win->left = left, win->top = top, win->width = width, win->height = height;
  Place(*win);
}

void Win32Backend::Place(const Win& win) {
  SetWindowPos(win.hwnd, nullptr, primary.ToDevice(win.left), primary.ToDevice(win.top),
               win.scale.ToDevice(win.width), win.scale.ToDevice(win.height),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Backend::Show(WindowId id) {
  Win* win = Find(id);
  if (!win) return;
  if (!IsWindowVisible(app_window))
    SetWindowPos(app_window, nullptr, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(win->hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(win->hwnd);
  UpdateWindow(win->hwnd);
  // The task bar's icons once the window is drawn: under Wine, turning them into the X
  // window's icon at its map held the first picture up by a few milliseconds.
  if (!app_shown) {
    app_shown = true;
    SetIcons();
  }
}

void Win32Backend::SetCapture(WindowId id, bool on) {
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

}  // namespace backend::win32
