// The command line: the about card when the first argument is exactly "-c" or "/c", the
// button otherwise; on Linux as the shell hands it over, and in the Windows build as its
// run-time library's rules split the raw line.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

struct LinuxLine {
  const char* name;
  std::vector<std::string> args;
  bool few_descriptors;  // started with no descriptor to spare
  Mode mode;
};

void PrintTo(const LinuxLine& l, std::ostream* os) { *os << l.name; }

class LinuxCommandLine : public testing::TestWithParam<LinuxLine> {};

TEST_P(LinuxCommandLine, ChoosesTheMode) {
  const LinuxLine& l = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  std::vector<std::string> argv = ProgramCommand(l.args);
  if (l.few_descriptors)
    argv.insert(argv.begin(), {"sh", "-c", "ulimit -n 4 && exec \"$@\"", "sh"});
  s.Run({.argv = argv});
  ASSERT_NE(s.Find(l.mode.width, l.mode.height), 0u) << s.Missing();
  ExpectPlace(s.Place(), l.mode);
}

INSTANTIATE_TEST_SUITE_P(
    All, LinuxCommandLine,
    testing::Values(LinuxLine{"EmptyFirst", {"", "-c"}, false, kCard},
                    LinuxLine{"EmptiesFirst", {"", "", "/c", "x"}, false, kCard},
                    LinuxLine{"EmptyThenOther", {"", "-C", "-c"}, false, kButton},
                    LinuxLine{"NoDescriptorToSpare", {"-c"}, true, kCard}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw command line as Windows hands it to the program, and the mode it must choose: the about
// card when ParamStr(1) is exactly "-c" or "/c" once the run-time library's rules have split it.
struct CommandLine {
  const char* name;
  std::string line;
  Mode mode;
};

void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.line; }

// launch.exe, built beside Pocklewit.exe, starts it with the exact raw command line in
// POCKLEWIT_CMDLINE: wine would requote arguments given on its own command line. Cases run in one
// process share one X server and one wineserver, kept running meanwhile: a fresh one costs two or
// three seconds.
class WindowsCommandLine : public testing::TestWithParam<CommandLine> {
 protected:
  static void SetUpTestSuite() {
    session_ = new Session;
    if (session_->Start(640, 480, Wm::kNone)) started_ = true, KeepWineserver(10);
  }
  static void TearDownTestSuite() { delete session_, session_ = nullptr; }

  void SetUp() override {
    ASSERT_TRUE(started_) << "cannot start Xvfb";
    ASSERT_EQ(access(Launcher().c_str(), R_OK), 0) << Launcher() << " is missing: make windows";
  }

  // A case that failed may leave its window behind, and with it Wine processes of its own: end
  // them all, so that the next case finds only its own window.
  void TearDown() override {
    if (!session_ || !session_->program().Running()) return;
    StopWine();
    KeepWineserver(10);
  }

  // Pocklewit.exe, the last word of the Wine command, as an absolute path.
  static std::string Exe() {
    std::string given = ProgramCommand().back();
    char* full = realpath(given.c_str(), nullptr);
    std::string path = full ? full : given;
    std::free(full);
    return path;
  }
  static std::string Launcher() { return Exe().substr(0, Exe().rfind('/') + 1) + "launch.exe"; }

  static inline Session* session_ = nullptr;
  static inline bool started_ = false;
};

TEST_P(WindowsCommandLine, ChoosesTheModeAndClosesWithZero) {
  const CommandLine& c = GetParam();
  Session& s = *session_;
  std::string exe = "Z:" + Exe();
  std::replace(exe.begin(), exe.end(), '/', '\\');
  std::vector<std::string> argv = ProgramCommand();
  argv.back() = Launcher();
  s.Run({.argv = argv, .env = {{"POCKLEWIT_EXE", exe}, {"POCKLEWIT_CMDLINE", c.line}}});
  ASSERT_NE(s.Find(c.mode.width, c.mode.height), 0u)
      << "no " << c.mode.name << " for " << c.line << ": " << s.Missing();
  ExpectPlace(s.Place(), c.mode);
  s.SendClose();
  EXPECT_EQ(s.program().WaitExit(10000), 0);
  // The X server may learn of the end a moment after we do: the next case must not find this
  // window in place of its own.
  EXPECT_TRUE(s.Gone(5000)) << "the window outlived its program";
}

INSTANTIATE_TEST_SUITE_P(
    All, WindowsCommandLine,
    testing::Values(CommandLine{"Bare", "Pocklewit.exe", kButton},
                    CommandLine{"Dash", "Pocklewit.exe -c", kCard},
                    CommandLine{"Slash", "Pocklewit.exe /c", kCard},
                    CommandLine{"QuotesInside", R"(Pocklewit.exe -""c)", kCard},
                    CommandLine{"Quoted", R"(Pocklewit.exe "-c")", kCard},
                    CommandLine{"QuotedThenMore", R"(Pocklewit.exe "/c" x)", kCard},
                    // A pair of quotes alone is an empty argument, and skipped.
                    CommandLine{"EmptyFirst", R"(Pocklewit.exe "" -c)", kCard},
                    // A quoted run left open ends with the line.
                    CommandLine{"OpenQuote", R"(Pocklewit.exe -c")", kCard},
                    CommandLine{"Tab", "Pocklewit.exe\t/c", kCard},
                    CommandLine{"QuotedPath", R"("C:\Program Files\Pocklewit.exe" -c)", kCard},
                    CommandLine{"SlashWithMore", "Pocklewit.exe /c:1234", kButton},
                    CommandLine{"Capital", "Pocklewit.exe -C", kButton},
                    CommandLine{"Second", "Pocklewit.exe x -c", kButton},
                    CommandLine{"Long", "Pocklewit.exe " + std::string(300, 'c'), kButton}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
