// The message box: the system's own, owned by the application window, with the program's windows
// disabled while it is open.
#include <vector>

#include "Win32Backend.h"

namespace backend::win32 {

void Win32Backend::MessageBox(const std::string& caption, const std::string& text) {
  // The box's own loop runs our window procedures meanwhile: mouse input on the program's
  // windows is dropped, and they are disabled so that the system refuses it in the first place.
  // No wake-ups for a wait that is not running.
  if (wake) KillTimer(app_window, kWake), ForgetWake();
  std::vector<HWND> disabled;
  for (const Win& win : wins)
    if (!EnableWindow(win.hwnd, FALSE)) disabled.push_back(win.hwnd);
  modal++;
  SetLastError(0);
  int shown = MessageBoxW(app_window, Wide(text).c_str(), Wide(caption).c_str(),
                          MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  DWORD error = GetLastError();
  modal--;
  for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
  if (shown <= 0) Fail("Cannot show the message box \"" + caption + "\"", error);  // Wine: -1
}

}  // namespace backend::win32
