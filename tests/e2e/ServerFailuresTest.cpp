// No display to be had (an X server, a Wayland compositor), or the one there gone from under the
// program: one line on stderr and exit code 1, never a signal (a write to the closed connection)
// or a wait for ever.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// The program `c`, started on a display that `listener` holds, connects and is never answered:
// it gives up on `name` at set-up with one line naming it, and exit code 1, as a person would
// after waiting; not a wait for ever.
void ExpectGivesUp(Child& c, int listener, const std::string& name) {
  auto started = Clock::now();
  pollfd fd = {listener, POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 10000), 1) << "the program never connected";
  int taken = accept(listener, nullptr, nullptr);
  ASSERT_GE(taken, 0);
  std::optional<int> code = c.WaitExit(40000);
  double waited = std::chrono::duration<double>(Clock::now() - started).count();
  close(taken);
  ASSERT_TRUE(code.has_value()) << "still waiting after 40 s";
  EXPECT_EQ(*code, 1);
  EXPECT_GE(waited, 10) << "gave up on a display that might have answered";
  std::string err = c.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("\"" + name + "\""), std::string::npos) << err;
  EXPECT_NE(err.find("did not answer"), std::string::npos) << err;
}

// An X display that takes the connection and never answers (something else listening on its
// port, a link that died). (A slow display that answers is DelayedLink's.)
TEST(SilentDisplay, GivesUpWithOneLineAndExitsWithOne) {
  // Our own listener on the loopback, on the port of a display number nothing uses.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int number = 0;
  for (int n = 150; n < 250 && !number; n++) {
    at.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) number = n;
  }
  ASSERT_NE(number, 0) << "no port free";
  ASSERT_EQ(listen(listener, 4), 0);
  std::string display = "127.0.0.1:" + std::to_string(number);
  Child c = OnDisplay(display);
  ExpectGivesUp(c, listener, display);
  close(listener);
}

// The same of a Wayland display: a socket of our own that takes the connection and never
// answers the first round trip.
TEST(SilentWaylandDisplay, GivesUpWithOneLineAndExitsWithOne) {
  char dir[] = "/tmp/pocklewit-silent-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/wayland-silent";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  std::snprintf(at.sun_path, sizeof at.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  Child c(Command{.argv = ProgramCommand(),
                  .display = std::nullopt,
                  .env = {{"WAYLAND_DISPLAY", path}, {"POCKLEWIT_BACKEND", ""}},
                  .capture_stderr = true});
  ExpectGivesUp(c, listener, path);
  close(listener);
  unlink(path.c_str());
  rmdir(dir);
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

// The X server gone from under the Windows build: Xlib's one line, and exit code 1. Wine's own
// helpers (explorer.exe /desktop, winedevice.exe) each have a connection of their own and say the
// same on the stderr they were started with, that of the first program on a fresh wineserver: so
// that the line counted is the program's own, they are started by a first run, closed.
TEST(WineServerGone, SaysSoOnceAndExitsWithOne) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  KeepWineserver(0);
  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  s.SendClose(s.Owner());
  ASSERT_EQ(s.program().WaitExit(10000), 0);
  s.Run({.argv = ProgramCommand(), .capture_stderr = true});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  Sleep(300);
  s.KillServer();
  std::optional<int> code = s.program().WaitExit(10000);
  ASSERT_TRUE(code.has_value()) << "still running 10 s after the X server went";
  EXPECT_EQ(*code, 1);
  std::string err = s.program().Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(s.display()), std::string::npos) << err;
}

}  // namespace
