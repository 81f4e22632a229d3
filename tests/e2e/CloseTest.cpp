// The ways to end the program as a desktop offers them: the window manager's close, Alt+F4, the
// task bar's close, another client destroying a window of the program's; and under Wine,
// WM_QUIT. Each ends it with exit code 0.
#include <X11/keysym.h>
#include <unistd.h>

#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

class Close : public testing::TestWithParam<Mode> {};

TEST_P(Close, WindowManagerCloseRequestEndsIt) {
  Session s;
  ASSERT_TRUE(s.StartProgram(GetParam()));
  s.SendClose();
  EXPECT_EQ(s.program().WaitExit(2000), 0);
}

TEST_P(Close, AltF4UnderOpenboxEndsIt) {
  Session s;
  ASSERT_TRUE(s.StartProgram(GetParam(), Wm::kOpenbox));
  // The manager gives the program the focus when it maps it: its application window, or under
  // Wine the window itself. Alt+F4 goes to the focused window.
  auto focused = [&] {
    auto active = s.Property(s.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active && active->size() == 1 &&
           ((*active)[0] == static_cast<long>(s.window()) ||
            (*active)[0] == static_cast<long>(s.Owner()));
  };
  EXPECT_TRUE(Eventually(focused, 3000)) << "never focused";
  s.Key(XK_Alt_L, true);
  s.Key(XK_F4, true);
  s.Key(XK_F4, false);
  s.Key(XK_Alt_L, false);
  EXPECT_EQ(s.program().WaitExit(2000), 0);
}

// The task bar's Close: WM_DELETE_WINDOW to the application window, straight or through the
// window manager.
TEST_P(Close, TaskBarCloseEndsIt) {
  for (Wm wm : {Wm::kNone, Wm::kOpenbox}) {
    SCOPED_TRACE(WmName(wm));
    Session s;
    ASSERT_TRUE(s.StartProgram(GetParam(), wm));
    ASSERT_NE(s.Owner(), 0u);
    if (wm == Wm::kNone) {
      s.SendClose(s.Owner());
    } else {
      ASSERT_TRUE(s.Managed(s.Owner())) << "the window manager never took it on";
      s.AskManager(s.Owner(), "_NET_CLOSE_WINDOW", {CurrentTime, kFromPager});
    }
    EXPECT_EQ(s.program().WaitExit(2000), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Close, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

// Another client destroying one of the program's windows ends it as a close would, in every
// state: moving (learnt from the next move), standing still, held down.
struct Destroy {
  const char* name;
  Mode mode;
  bool held;   // the left button down on it first
  bool owner;  // the application window, not the program's own
};

void PrintTo(const Destroy& d, std::ostream* os) { *os << d.name; }

class CloseByDestroy : public testing::TestWithParam<Destroy> {};

TEST_P(CloseByDestroy, EndsItWithZero) {
  const Destroy& d = GetParam();
  Session s;
  ASSERT_TRUE(s.StartProgram(d.mode));
  if (d.held) {
    ASSERT_TRUE(s.WaitInside(30));
    s.PressAtCentre(Button1);
    ASSERT_TRUE(s.Shows(LoadBmp("ButtonDown.bmp")));
  }
  Window victim = d.owner ? s.Owner() : s.window();
  ASSERT_NE(victim, 0u);
  Sleep(300);  // settled in its state
  XDestroyWindow(s.dpy(), victim);
  XSync(s.dpy(), False);
  EXPECT_EQ(s.program().WaitExit(2000), 0);
}

INSTANTIATE_TEST_SUITE_P(All, CloseByDestroy,
                         testing::Values(Destroy{"Moving", kButton, false, false},
                                         Destroy{"Card", kCard, false, false},
                                         Destroy{"Held", kButton, true, false},
                                         Destroy{"AppWindowMoving", kButton, false, true},
                                         Destroy{"AppWindowCard", kCard, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program beside Pocklewit.exe, as a path wine takes.
std::string BesideExe(const std::string& name) {
  std::string exe = ProgramCommand().back();
  return exe.substr(0, exe.rfind('/') + 1) + name;
}

class WmQuit : public testing::TestWithParam<Mode> {};

// WM_QUIT in the program's queue ends it as a close of the main window does.
TEST_P(WmQuit, EndsWithZero) {
  const Mode& mode = GetParam();
  Session s;
  ASSERT_TRUE(s.StartProgram(mode));
  ASSERT_EQ(access(BesideExe("quit.exe").c_str(), R_OK), 0) << "no quit.exe: make windows";
  Child quit(Command{.argv = {"wine", BesideExe("quit.exe")}, .display = s.display()});
  EXPECT_EQ(quit.WaitExit(20000), 0);
  EXPECT_EQ(s.program().WaitExit(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(All, WmQuit, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
