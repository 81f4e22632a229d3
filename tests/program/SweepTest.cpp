// Memory running out at every allocation of a scripted run, one at a time: each run must end in
// a report that names the cause (the default error report, or the application-error box and
// exit code 1), told once, or as the program ends anyway, never in a crash, a hang or a silent
// stop; and a program that went on is whole: its title and icon on the task bar, its window
// shown with a picture, closed by its close.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "Fixture.h"

// In FailingNew.cpp: the allocation count of the run being swept, -1 while nothing is counted;
// and which one fails.
extern long allocations;
extern long failAt;

namespace {

// How a swept run ended, as its process reports it.
enum Outcome {
  kEnded = 0,              // as the script ends it, nothing reported
  kFailedAtStart = 1,      // the application-error box, then exit code 1
  kEndedReported = 10,     // the default error report, then as the script ends it
  kClosedReported = 11,    // the default error report, and running until closed
  kClosedSilently = 12,    // running until closed with nothing reported: a silent wrong result
  kExitedWithoutBox = 13,  // exit code 1 without the application-error box
  kEscaped = 14,           // a failure came out of the program's entry
  kBroken = 15,            // went on without its title, icon, window or picture, unreported
  kMisreported = 16        // a report that is not the memory's, or one failure told twice
};

// Whether the reports so far tell the one failure once, as the memory it was.
bool ToldOnce(const std::vector<headless::Box>& boxes) {
  return boxes.size() <= 1 && (boxes.empty() || boxes[0].text == "Out of memory.");
}

struct Script {
  const char* name;
  std::vector<std::string> args;
  std::vector<headless::Input> input;
  std::int64_t endsAt;  // when the run ends with no failure
};

using Kind = backend::Event::Kind;
using Button = backend::Button;

const Script kScripts[] = {
    {"bouncing",
     {},
     {{420, Kind::ButtonDown, Button::Left, 25, 25, kMainWindow},
      {600, Kind::ButtonUp, Button::Left, 25, 25, kMainWindow}},
     1600},
    {"about",
     {"-c"},
     {{300, Kind::ButtonDown, Button::Left, 100, 100, kMainWindow},
      {350, Kind::ButtonUp, Button::Left, 100, 100, kMainWindow}},
     350},
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class Sweep : public Program, public testing::WithParamInterface<Script> {
 protected:
  static constexpr std::int64_t kCloseAt = 5000;

  // Runs the script in a child process with allocation `n` failing (0: none), and how it ended.
  int RunFailing(long n) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      alarm(10);  // a hang ends as a signal
      std::atexit([] {
        // Exit code 1 comes only from the application-error box.
        auto& boxes = headless::GetBackend().boxes;
        if (boxes.empty() || boxes.back().caption != "Application Error") _exit(kExitedWithoutBox);
        if (!ToldOnce(boxes)) _exit(kMisreported);
      });
      backend.script = GetParam().input;
      Arrange(GetParam().args, kCloseAt);
      failAt = n;
      allocations = 0;
      try {
        Main();
      } catch (...) {
        _exit(kEscaped);
      }
      long counted = allocations;
      allocations = -1;
      if (n == 0) std::printf("%ld\n", counted), std::fflush(stdout);
      bool reported = !backend.boxes.empty();
      bool closed = backend.clock >= kCloseAt;
      if (!ToldOnce(backend.boxes)) _exit(kMisreported);
      const auto& windows = backend.windows;
      bool whole = backend.appTitle == "Pocklewit" && backend.iconWidth == 32 && !windows.empty() &&
                   windows[0].shown && windows[0].pictures > 0;
      // Half a program is never left running: reported or not, one that went on is whole.
      if (!whole && (!reported || closed)) _exit(kBroken);
      _exit(!closed ? (reported ? kEndedReported : kEnded)
                    : (reported ? kClosedReported : kClosedSilently));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
};

TEST_P(Sweep, EveryAllocationThatFailsEndsInAReportOrACleanEnd) {
  // The run as it goes with nothing failing, and how many allocations it makes.
  testing::internal::CaptureStdout();
  ASSERT_EQ(RunFailing(0), kEnded);
  long total = std::atol(testing::internal::GetCapturedStdout().c_str());
  ASSERT_GT(total, 10);
  std::map<int, int> seen;
  testing::internal::CaptureStderr();  // the reports
  for (long n = 1; n <= total; ++n) {
    int outcome = RunFailing(n);
    ++seen[outcome];
    EXPECT_TRUE(outcome == kEnded || outcome == kFailedAtStart || outcome == kEndedReported ||
                outcome == kClosedReported)
        << "allocation " << n << " of " << total
        << " failing: " << (outcome < 0 ? "signal " : "outcome ") << std::abs(outcome);
  }
  testing::internal::GetCapturedStderr();
  std::printf("%s: %ld allocations swept; outcomes (count x outcome):", GetParam().name, total);
  for (auto [outcome, count] : seen) std::printf(" %d x %d;", count, outcome);
  std::printf("\n");
  EXPECT_GT(seen[kFailedAtStart], 0) << "no failure fell before the window was shown";
  EXPECT_GT(seen[kEndedReported] + seen[kClosedReported], 0) << "no failure fell in the loop";
}

INSTANTIATE_TEST_SUITE_P(Both, Sweep, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
