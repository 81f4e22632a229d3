// Processes the harness starts: the program (or what stands in for it), X servers, desktops and
// tools, each a child that is killed if it still runs when dropped; and waiting on the clock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sleeps for `ms` milliseconds.
void Sleep(int ms);

// Whether `done()` holds within `ms`, asked every `step` ms.
template <class F>
bool Eventually(F done, int ms, int step = 10) {
  for (auto until = Clock::now() + milliseconds(ms);; Sleep(step)) {
    if (done()) return true;
    if (Clock::now() >= until) return false;
  }
}

// A command line split at spaces ("wine /path/Pocklewit.exe"), as the callers give programs.
std::vector<std::string> Words(const std::string& line);

// Standard output of a shell command (of our own making: no outside input goes into it).
std::string Output(const std::string& command);
// Whether `program` is on the PATH.
bool Installed(const std::string& program);

// How to start a child: the words, the X display it is given, and what else it gets.
struct Command {
  std::vector<std::string> argv = {};
  // The DISPLAY it runs on; nothing leaves DISPLAY unset.
  std::optional<std::string> display = {};
  // Environment variables set on top of ours.
  std::map<std::string, std::string> env = {};
  // Its stderr kept for Stderr(), else ours.
  bool capture_stderr = false;
  // Its stderr thrown away (an X server's notes on the displays it tried).
  bool quiet = false;
  // A descriptor it keeps open; all others above 2 are closed in it.
  int keep_fd = -1;
};

// A child process in a process group of its own, killed (with its group) if still running
// when dropped or replaced; it dies with the tests, too.
class Child {
 public:
  Child() = default;
  explicit Child(const Command& command);
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  ~Child();

  pid_t pid() const { return pid_; }
  bool Running() { return !Poll(); }
  // The exit code once it has ended, or nothing if still running at the end of `ms`. An end by
  // a signal counts as -signal.
  std::optional<int> WaitExit(int ms);
  // The exit code if it has ended.
  std::optional<int> Poll();
  // Everything written to stderr (with capture_stderr), once the process has ended.
  std::string Stderr();

 private:
  void End();

  pid_t pid_ = -1;
  int err_ = -1;
  std::optional<int> status_;
};

// Runs `argv` with DISPLAY unset to its end (or `ms`); its exit code.
std::optional<int> RunTool(const std::vector<std::string>& argv, int ms);

}  // namespace harness
