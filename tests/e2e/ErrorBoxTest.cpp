// The program's error reports, with the X server refusing one of its pixmaps as when it is out
// of memory (libfail_pixmap, preloaded): the application-error box at start, the default error
// report (a box, or stderr without libX11) for the pressed picture, and how it goes on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

// What starts the program with the X server refusing its `n`-th pixmap, in `limit_kb` of address
// space if given.
std::vector<std::string> Refusing(std::vector<std::string> args, int limit_kb = 0) {
  std::vector<std::string> argv = ProgramCommand(args);
  if (limit_kb)
    argv.insert(argv.begin(),
                {"sh", "-c", "ulimit -v " + std::to_string(limit_kb) + " && exec \"$@\"", "sh"});
  return argv;
}
std::map<std::string, std::string> RefusedPixmap(int n) {
  return {{"LD_PRELOAD", POCKLEWIT_FAIL_PIXMAP_LIB},
          {"POCKLEWIT_FAIL_PIXMAP", std::to_string(n)},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {"LSAN_OPTIONS", "suppressions=" POCKLEWIT_LSAN_SUPPRESSIONS}};
}

// A window that cannot get its picture at start: the application-error box, and exit code 1
// once it is dismissed.
class RefusedAtStart : public testing::TestWithParam<Mode> {};

TEST_P(RefusedAtStart, ReportsAndEndsWithOne) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Run({.argv = Refusing(GetParam().args), .env = RefusedPixmap(1)});
  Window box = s.FindBox("Application Error");
  ASSERT_NE(box, 0u) << s.Missing();
  s.SendClose(box);
  EXPECT_EQ(s.program().WaitExit(3000), 1);
}

INSTANTIATE_TEST_SUITE_P(All, RefusedAtStart, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

// The button that cannot get its pressed picture: the default error report, a dialog owned by
// the application, centred; once it is gone, however it goes, the program goes on as after OK:
// the box took the mouse, which counts as a release, so it ends a second later.
struct BoxEnd {
  const char* name;
  int limit_kb;  // address space, where it is short
  enum { kClosed, kBoxDestroyed, kWindowDestroyed } how;
};

void PrintTo(const BoxEnd& b, std::ostream* os) { *os << b.name; }

class ErrorBox : public testing::TestWithParam<BoxEnd> {};

// Whether the process `pid` has a library whose file name starts with `name` mapped.
bool Mapped(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(in, line);)
    if (line.find("/" + name) != std::string::npos) return true;
  return false;
}

TEST_P(ErrorBox, OpensAndTheProgramGoesOnOnceItIsGone) {
  const BoxEnd& b = GetParam();
#ifdef __SANITIZE_ADDRESS__
  if (b.limit_kb) GTEST_SKIP() << "a sanitized build's shadow memory alone exceeds the limit";
#endif
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Run({.argv = Refusing({}, b.limit_kb), .env = RefusedPixmap(2)});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  ASSERT_TRUE(s.WaitInside(30));
  // Text needs libX11 and libXft: loaded for the box, not for bouncing.
  pid_t pid = s.program().pid();
  EXPECT_FALSE(Mapped(pid, "libX11.so")) << "libX11 loaded while bouncing";
  EXPECT_FALSE(Mapped(pid, "libXft.so")) << "libXft loaded while bouncing";
  s.PressAtCentre(Button1);
  Window box = s.FindBox("Pocklewit");
  ASSERT_NE(box, 0u) << s.Missing();
  EXPECT_TRUE(Mapped(pid, "libX11.so"));
  // Short of memory, the box does without Xft, never having loaded it.
  EXPECT_EQ(Mapped(pid, "libXft.so"), b.limit_kb == 0);
  auto owner = s.Property(box, "WM_TRANSIENT_FOR", XA_WINDOW);
  EXPECT_EQ(owner, std::vector<long>{static_cast<long>(s.Owner())});
  Rect r = s.Place(box);
  EXPECT_LE(std::abs(r.x + r.width / 2 - 320), 1);
  EXPECT_LE(std::abs(r.y + r.height / 2 - 240), 1);
  s.Button(Button1, false);
  Sleep(1500);
  EXPECT_TRUE(s.program().Running()) << "ended while the box was open";
  switch (b.how) {
    case BoxEnd::kClosed:
      s.SendClose(box);
      break;
    case BoxEnd::kBoxDestroyed:
      XDestroyWindow(s.dpy(), box);
      break;
    case BoxEnd::kWindowDestroyed:
      XDestroyWindow(s.dpy(), s.window());
      break;
  }
  XSync(s.dpy(), False);
  EXPECT_EQ(s.program().WaitExit(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    All, ErrorBox,
    testing::Values(BoxEnd{"Closed", 0, BoxEnd::kClosed},
                    BoxEnd{"BoxDestroyed", 0, BoxEnd::kBoxDestroyed},
                    BoxEnd{"WindowDestroyed", 0, BoxEnd::kWindowDestroyed},
                    // Too little memory left for Xft and fontconfig: the core font.
                    BoxEnd{"ShortOfMemory", 14000, BoxEnd::kClosed}),
    [](const auto& info) { return std::string(info.param.name); });

// Without libX11 to load, no box can be shown: its text goes to stderr, and the program goes on
// as after OK, so the release still ends it a second later.
TEST(ErrorBoxWithoutLibX11, ReportsOnStderrAndGoesOn) {
  char dir[] = "/tmp/pocklewit-nolibx11-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string lib = std::string(dir) + "/libX11.so.6";
  std::ofstream(lib) << "not a library\n";
  auto env = RefusedPixmap(2);
  env["LD_LIBRARY_PATH"] = dir;
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Run({.argv = Refusing({}), .env = env, .capture_stderr = true});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  ASSERT_TRUE(s.WaitInside(30));
  s.PressAtCentre(Button1);
  Sleep(300);
  s.Button(Button1, false);
  EXPECT_EQ(s.program().WaitExit(3000), 0);
  std::string err = s.program().Stderr();
  EXPECT_NE(err.find("Pocklewit: "), std::string::npos) << err;
  EXPECT_NE(err.find("50 x 50"), std::string::npos) << err;
  std::remove(lib.c_str());
  rmdir(dir);
}

}  // namespace
