// quit.exe: tells a running Pocklewit to quit, as PostQuitMessage in it would: WM_QUIT to the
// thread of its application window. Ends with 0 once that is posted, 1 if it cannot be.
#include <windows.h>

#include <cstdio>

int wmain() {
  HWND app = FindWindowW(L"PocklewitApp", nullptr);
  if (!app) {
    std::fprintf(stderr, "quit: Pocklewit is not running\n");
    return 1;
  }
  if (!PostThreadMessageW(GetWindowThreadProcessId(app, nullptr), WM_QUIT, 0, 0)) {
    std::fprintf(stderr, "quit: cannot post WM_QUIT (error %lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
