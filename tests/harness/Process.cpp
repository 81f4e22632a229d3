/*
 * Runs other programs: Output through a shell, collecting what it prints, and Child by fork and
 * exec with its own descriptors and environment. A Child owns its process and the read end of its
 * stderr pipe, can be moved but not copied, and kills what still runs when it ends. Poll reaps the
 * process and keeps its status for later calls.
 */
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

namespace harness {

void Sleep(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool Installed(const std::string& program) { return !Output("command -v " + program).empty(); }

Child::Child(const Command& launch) {
  int err[2] = {-1, -1};
  if (launch.capture_stderr && pipe(err) != 0) err[0] = err[1] = -1;
  pid_ = fork();
  if (pid_ == 0) {
    // A group of its own lets End kill the process together with what it started.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // no server left behind if the tests are killed
    if (launch.display)
      setenv("DISPLAY", launch.display->c_str(), 1);
    else
      unsetenv("DISPLAY");
    for (const auto& [name, value] : launch.env) setenv(name.c_str(), value.c_str(), 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1);
    if (err[1] >= 0) dup2(err[1], 2);
    if (launch.quiet) dup2(null, 2);
    // One call for all but the one it keeps: a start that the benchmark times stays short.
    if (launch.keep_fd < 0) {
      close_range(3, ~0U, 0);
    } else {
      // With keep_fd 5 this closes 3 to 4, and the next call 6 and up.
      if (launch.keep_fd > 3) close_range(3, launch.keep_fd - 1, 0);
      close_range(launch.keep_fd + 1, ~0U, 0);
    }
    std::vector<char*> args;
    for (const auto& a : launch.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if exec fails. _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  // While our write end stayed open, Stderr would never reach the end of the pipe.
  if (err[1] >= 0) close(err[1]);
  err_ = err[0];
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      err_(std::exchange(o.err_, -1)),
      status_(std::exchange(o.status_, std::nullopt)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    End();
    pid_ = std::exchange(o.pid_, -1);
    err_ = std::exchange(o.err_, -1);
    status_ = std::exchange(o.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() { End(); }

void Child::End() {
  // A process with a status is already reaped and its pid may be reused, so it is not signalled.
  if (pid_ > 0 && !status_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (err_ >= 0) close(err_);
  pid_ = -1, err_ = -1, status_.reset();
}

std::optional<int> Child::WaitExit(int ms) {
  auto until = Clock::now() + milliseconds(ms);
  while (!Poll() && Clock::now() < until) Sleep(2);
  return status_;
}

std::optional<int> Child::Poll() {
  // Exit code 3 is kept as 3, death by SIGKILL as -9.
  if (!status_ && pid_ > 0) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  }
  return status_;
}

std::string Child::Stderr() {
  std::string s;
  char buf[256];
  // Blocks until every holder of the write end has closed it.
  for (ssize_t n; err_ >= 0 && (n = read(err_, buf, sizeof buf)) > 0;) s.append(buf, n);
  return s;
}

std::optional<int> RunTool(const std::vector<std::string>& argv, int ms) {
  // The temporary Child dies with this statement, so a tool still running after `ms` is killed and
  // the result is empty.
  return Child(Command{argv, std::nullopt}).WaitExit(ms);
}

}  // namespace harness
