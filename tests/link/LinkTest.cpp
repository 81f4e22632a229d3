#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <string>

#include "Process.h"

namespace {

using namespace harness;

// Runs `program` with `argument` to its end: what it wrote to stderr, and its exit code (-signal
// where a signal ended it).
std::string Stderr(const char* program, const char* argument, std::optional<int>* code) {
  Child child(Command{.argv = {program, argument}, .capture_stderr = true});
  *code = child.WaitExit(10000);
  return child.Stderr();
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
  rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);  // an abort leaves no core file behind
  for (const Case& c : cases) {
    std::optional<int> code;
    EXPECT_EQ(Stderr(TERMINATE_PROBE, c.how, &code), c.line) << c.how;
    EXPECT_EQ(code, -SIGABRT) << c.how;
  }
}

TEST(Link, TheProgramCarriesNoNameDemangler) {
  std::string symbols = Output("/usr/bin/nm " POCKLEWIT_BINARY);
  ASSERT_FALSE(symbols.empty()) << "nm listed no symbols of " POCKLEWIT_BINARY;
  // The handler that would bring it in is the platform's; the demangler is not there at all.
  EXPECT_NE(symbols.find(" T _ZN9__gnu_cxx27__verbose_terminate_handlerEv\n"), std::string::npos);
  EXPECT_EQ(symbols.find("__cxa_demangle"), std::string::npos);
}

}  // namespace
