// Holds Wine's desktop up for the benchmark: Wine ends its desktop process (explorer.exe) about
// 3 s after the last program that uses it, and starting it again falls on whichever program
// starts next. This one uses it (the desktop window) and waits, with no window of its own, until
// it is ended; so every column under Wine starts on a running desktop.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (!GetDesktopWindow()) return 1;
  Sleep(INFINITE);
  return 0;
}
