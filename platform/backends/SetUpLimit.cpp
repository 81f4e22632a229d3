#include "SetUpLimit.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace backend {
namespace {

// What is said at the end, made before the wait: the signal that ends it can make nothing.
char silent_text[1024];
size_t silent_length = 0;

void Silent(int) {
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, silent_text, silent_length);
  _exit(1);
}

}  // namespace

void LimitSetUp(const char* kind, const char* name, std::string_view unsaid) {
  // The line whole, with the start of what was left unsaid before it where room is short.
  char line[256];
  int n = std::snprintf(line, sizeof line, "pocklewit: the %s \"%s\" did not answer in %u s\n",
                        kind, name, kSetUpSeconds);
  size_t length = std::min(static_cast<size_t>(std::max(n, 1)), sizeof line - 1);
  line[length - 1] = '\n';
  size_t before = unsaid.empty() ? 0 : std::min(unsaid.size(), sizeof silent_text - length - 1);
  if (before) {
    std::memcpy(silent_text, unsaid.data(), before);
    silent_text[before++] = '\n';
  }
  std::memcpy(silent_text + before, line, length);
  silent_length = before + length;
  struct sigaction a = {};
  a.sa_handler = Silent;
  sigaction(SIGALRM, &a, nullptr);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
  alarm(kSetUpSeconds);
}

void SetUpAnswered() {
  alarm(0);
  signal(SIGALRM, SIG_DFL);
}

}  // namespace backend
