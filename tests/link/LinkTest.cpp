#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// Runs a program to its end: what it wrote to stdout and stderr, and its wait status.
std::string Output(const char* program, const char* argument, int* status) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);  // an abort leaves no core file behind
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    execl(program, program, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(out[0]);
  waitpid(pid, status, 0);
  return text;
}

TEST(Link, AnExceptionNothingCatchesEndsWithOneLineAndAnAbort) {
  struct Case {
    const char* how;
    const char* line;
  };
  const Case cases[] = {
      {"throw", "pocklewit: unhandled exception: the probe's own failure\n"},
      {"throw-int", "pocklewit: unhandled exception\n"},
      {"terminate", "pocklewit: terminated\n"},
  };
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_EQ(Output(TERMINATE_PROBE, c.how, &status), c.line) << c.how;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << c.how << ": " << status;
  }
}

TEST(Link, TheProgramCarriesNoNameDemangler) {
  int status = 0;
  std::string symbols = Output("/usr/bin/nm", POCKLEWIT_BINARY, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << symbols;
  // The handler that would bring it in is the platform's; the demangler is not there at all.
  EXPECT_NE(symbols.find(" T _ZN9__gnu_cxx27__verbose_terminate_handlerEv\n"), std::string::npos);
  EXPECT_EQ(symbols.find("__cxa_demangle"), std::string::npos);
}

}  // namespace
