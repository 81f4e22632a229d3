// The least Win32 program for Pocklewit's work, to measure the Windows build against under Wine:
// a 50 × 50 borderless window showing the button picture, moved 10 px across and then 10 px down
// (two SetWindowPos, as the program makes them) on each WM_TIMER of a 50 ms SetTimer, waiting in
// GetMessage between ticks and turning at the screen's edges. A left press stops it; it ends with
// code 0 one second after the release, or at once on WM_CLOSE.
#include <windows.h>

#include "ButtonPicture.h"

namespace {

const int kSize = 50, kStep = 10, kTickMs = 50;
enum : UINT_PTR { kMove = 1, kEnd = 2 };

int x, y, dx = kStep, dy = kStep, max_x, max_y;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      auto* info = reinterpret_cast<const BITMAPINFO*>(button_bmp + 14);
      SetDIBitsToDevice(dc, 0, 0, kSize, kSize, 0, 0, 0, kSize, ButtonRows(), info, DIB_RGB_COLORS);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kEnd) {
        PostQuitMessage(0);
      } else {
        x += dx;
        SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        y += dy;
        SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (x >= max_x) dx = -kStep;
        if (x <= 0) dx = kStep;
        if (y <= 0) dy = kStep;
        if (y >= max_y) dy = -kStep;
      }
      return 0;
    case WM_LBUTTONDOWN:
      KillTimer(hwnd, kMove);
      return 0;
    case WM_LBUTTONUP:
      SetTimer(hwnd, kEnd, 1000, nullptr);
      return 0;
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"Mover";
  RegisterClassW(&wc);
  max_x = GetSystemMetrics(SM_CXSCREEN) - kSize;
  max_y = GetSystemMetrics(SM_CYSCREEN) - kSize;
  DWORD seed = GetTickCount();
  x = static_cast<int>(seed % max_x), y = static_cast<int>(seed / 7 % max_y);
  HWND hwnd = CreateWindowExW(0, L"Mover", L"Mover", WS_POPUP, x, y, kSize, kSize, nullptr, nullptr,
                              instance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetTimer(hwnd, kMove, kTickMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
