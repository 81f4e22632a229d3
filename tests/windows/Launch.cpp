// launch.exe: starts a program with an exact raw command line and ends with its exit code.
//
//   POCKLEWIT_EXE='Z:\path\Pocklewit.exe' POCKLEWIT_CMDLINE='Pocklewit.exe -""c' wine launch.exe
//
// Both come through the environment because wine rebuilds a command line from its arguments,
// quoting them as it sees fit, and the quoting is exactly what the tests are about.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring Env(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return L"";
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

}  // namespace

int wmain() {
  std::wstring exe = Env(L"POCKLEWIT_EXE"), line = Env(L"POCKLEWIT_CMDLINE");
  if (exe.empty()) {
    std::fprintf(stderr, "launch: POCKLEWIT_EXE is not set\n");
    return 125;
  }
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "launch: cannot start %ls (error %lu)\n", exe.c_str(), GetLastError());
    return 126;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}
