// The backend made, and what it hands over from the system itself: the command line, the
// resources, the screen and the monitors' scales; text between UTF-8 and UTF-16, and the
// system's errors as the program reports them.
#include "Win32Backend.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace backend {
namespace win32 {
namespace {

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

}  // namespace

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

void Fail(const std::string& what, DWORD code) {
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

Win32Backend::Win32Backend() {
  self = this;
  instance = GetModuleHandleW(nullptr);
  dpi_for_window = DllFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow", false);
  dpi_for_monitor = DllFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor", true);
  // Read once, as the screen's size is: a later change of the primary display's scale is not
  // noticed, as a change of resolution is not.
  primary = Scale::Of(MonitorDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)));
}

Backend::CommandLine Win32Backend::Command() { return Utf8(GetCommandLineW()); }

std::optional<std::span<const std::byte>> Win32Backend::Resource(std::string_view name) {
  HRSRC found = FindResourceW(nullptr, Wide(std::string(name)).c_str(), RT_RCDATA);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  return std::span(static_cast<const std::byte*>(data), SizeofResource(nullptr, found));
}

Size Win32Backend::ScreenSize() {
  return {primary.ToLogical(GetSystemMetrics(SM_CXSCREEN)),
          primary.ToLogical(GetSystemMetrics(SM_CYSCREEN))};
}

int Win32Backend::MonitorDpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (monitor && dpi_for_monitor && dpi_for_monitor(monitor, kEffectiveDpi, &x, &y) == S_OK)
    return static_cast<int>(x);
  return SystemDpi();
}

int Win32Backend::WindowDpi(HWND hwnd) {
  if (dpi_for_window) return static_cast<int>(dpi_for_window(hwnd));
  return MonitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

}  // namespace win32

Backend& GetBackend() {
  static win32::Win32Backend backend;
  return backend;
}

}  // namespace backend
