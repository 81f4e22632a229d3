// No X server to be had, or the one there gone from under the program: one line on stderr and
// exit code 1, never a signal (a write to the closed connection) or a wait for ever.
#include <algorithm>

#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

// The program started on `display` (none: DISPLAY unset), its stderr kept.
Child OnDisplay(const std::optional<std::string>& display) {
  return Child(Command{.argv = ProgramCommand(), .display = display, .capture_stderr = true});
}

class NoDisplay : public testing::TestWithParam<const char*> {};

TEST_P(NoDisplay, SaysWhichAndExitsWithOne) {
  std::string display = GetParam();
  Child c = OnDisplay(display.empty() ? std::nullopt : std::optional(display));
  ASSERT_EQ(c.WaitExit(5000), 1);
  std::string err = c.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("\"" + display + "\""), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(All, NoDisplay, testing::Values(":bogus", ""),
                         [](const auto& info) { return *info.param ? "Bogus" : "Unset"; });

// A screen that the server does not have is no display either.
TEST(NoScreen, SaysWhichAndExitsWithOne) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  std::string display = s.display() + ".5";
  Child c = OnDisplay(display);
  ASSERT_EQ(c.WaitExit(5000), 1);
  std::string err = c.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("\"" + display + "\""), std::string::npos) << err;
}

// The Windows build without a display can make no window: one line on stderr and exit code 1,
// not a process that runs on with nothing to show.
class NoWineDisplay : public testing::TestWithParam<const char*> {};

TEST_P(NoWineDisplay, SaysSoOnStderrAndExitsWithOne) {
  std::string display = GetParam();
  RunTool({"wineserver", "-k"}, 10000);
  Child c = OnDisplay(display.empty() ? std::nullopt : std::optional(display));
  std::optional<int> code = c.WaitExit(30000);
  ASSERT_TRUE(code.has_value()) << "still running after 30 s";
  EXPECT_EQ(*code, 1);
  std::string err = c.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("window"), std::string::npos) << err;
  RunTool({"wineserver", "-k"}, 10000);
}

INSTANTIATE_TEST_SUITE_P(All, NoWineDisplay, testing::Values(":999", ""),
                         [](const auto& info) { return *info.param ? "Absent" : "Unset"; });

// The X server gone from under the program, moving or still.
class ServerGone : public testing::TestWithParam<Mode> {};

TEST_P(ServerGone, SaysSoAndExitsWithOne) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Run({.argv = ProgramCommand(GetParam().args), .capture_stderr = true});
  ASSERT_NE(s.Find(GetParam().width, GetParam().height), 0u) << s.Missing();
  Sleep(300);
  s.KillServer();
  ASSERT_EQ(s.program().WaitExit(3000), 1);
  std::string err = s.program().Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(All, ServerGone, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
