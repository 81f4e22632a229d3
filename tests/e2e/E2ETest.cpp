// The real program on a real X server, driven by real input.
//
// Every test starts its own Xvfb (and openbox where it says so), launches the program as a child
// process, finds its window among the server's mapped windows by size, and reads back what a
// user would see: the window's place, its pixels, its properties and the process's exit code.

#include <set>

#include "Harness.h"

namespace {

using namespace e2e;

// Where the window of `mode` must be on a 640 x 480 screen.
void ExpectPlace(const Rect& r, const Mode& mode) {
  if (mode.place) {
    EXPECT_EQ(r.x, mode.place->x);
    EXPECT_EQ(r.y, mode.place->y);
  } else {
    // It may have made a step or two before we looked.
    EXPECT_GE(r.x, -20);
    EXPECT_LE(r.x, 640 - 51 + 20);
    EXPECT_GE(r.y, -20);
    EXPECT_LE(r.y, 480 - 51 + 20);
  }
}

const Mode kCardSlash = {"CardSlash", {"/c"}, 250, 200, "AboutCard.bmp", Rect{200, 107, 250, 200}};

class StartUp : public testing::TestWithParam<std::tuple<Mode, Wm>> {};

TEST_P(StartUp, ShowsItsWindowNamedUndecoratedInPlace) {
  auto [mode, wm] = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, wm));
  s.Launch(mode.args);
  ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  ExpectPlace(s.Place(), mode);
  // The name a task bar shows is the application window's, which owns the program's windows
  // and has the task bar entry.
  Window named = s.Owner();
  ASSERT_NE(named, 0u) << "no WM_TRANSIENT_FOR";
  EXPECT_EQ(s.Text(named, "WM_NAME", "STRING"), "Pocklewit");
  EXPECT_EQ(s.Text(named, "_NET_WM_NAME", "UTF8_STRING"), "Pocklewit");
  auto motif =
      s.Property(s.window(), "_MOTIF_WM_HINTS", XInternAtom(s.dpy(), "_MOTIF_WM_HINTS", 0));
  ASSERT_TRUE(motif && motif->size() >= 3) << "no _MOTIF_WM_HINTS";
  EXPECT_TRUE((*motif)[0] & 2) << "decorations not given";
  EXPECT_EQ((*motif)[2], 0) << "decorated";
  if (wm == Wm::kOpenbox) {
    // Framed with nothing around it: the manager's frame is exactly the window.
    Rect frame = s.Place(s.TopLevel());
    Rect now = s.Place();
    EXPECT_EQ(frame.x, now.x);
    EXPECT_EQ(frame.y, now.y);
    EXPECT_EQ(frame.width, mode.width);
    EXPECT_EQ(frame.height, mode.height);
  }
  EXPECT_TRUE(s.Shows(LoadBmp(mode.picture)));
  EXPECT_TRUE(s.program().Running());
}

INSTANTIATE_TEST_SUITE_P(All, StartUp,
                         testing::Combine(testing::Values(kButton, kCard, kCardSlash),
                                          testing::Values(Wm::kNone, Wm::kOpenbox)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  WmName(std::get<1>(info.param));
                         });

TEST(StartUpPlace, DiffersFromRunToRun) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  std::vector<Rect> seen;
  for (int run = 0; run < 2; run++) {
    s.Launch({});
    ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
    seen.push_back(s.Place());
    s.SendClose();
    ASSERT_EQ(s.program().WaitExit(3000), 0);
  }
  EXPECT_FALSE(seen[0].x == seen[1].x && seen[0].y == seen[1].y)
      << "both runs started at " << seen[0].x << ", " << seen[0].y;
}

// --- The Windows build's command line ---------------------------------------------------------

// A raw command line as Windows hands it to the program, and the mode it must choose: the about
// card when ParamStr(1) is exactly "-c" or "/c" once the run-time library's rules have split it.
struct CommandLine {
  const char* name;
  std::string line;
  Mode mode;
};

void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.line; }

// launch.exe, built beside Pocklewit.exe, starts it with the exact raw command line in
// POCKLEWIT_CMDLINE: wine would requote arguments given on its own command line. The cases share
// one X server and one wineserver, kept running meanwhile: a fresh one costs two or three seconds.
class WindowsCommandLine : public testing::TestWithParam<CommandLine> {
 protected:
  static void SetUpTestSuite() {
    if (!RunsUnderWine()) return;
    session_ = new Session;
    if (session_->Start(640, 480, Wm::kNone)) started_ = true, KeepWineserver();
  }
  static void TearDownTestSuite() { delete session_, session_ = nullptr; }

  void SetUp() override {
    if (!RunsUnderWine())
      GTEST_SKIP() << "the Windows build splits its own command line: runs under wine only";
    ASSERT_TRUE(started_) << "cannot start Xvfb";
    ASSERT_EQ(access(Launcher().c_str(), R_OK), 0) << Launcher() << " is missing: make windows";
  }

  // A case that failed may leave its window behind, and with it Wine processes of its own: end
  // them all, so that the next case finds only its own window.
  void TearDown() override {
    if (!session_ || !session_->program().Running()) return;
    Child({"wineserver", "-k"}, "", true).WaitExit(10000);
    Child({"wineserver", "-w"}, "", true).WaitExit(10000);
    KeepWineserver();
  }

  // A wineserver that stays through the gaps between cases, and ends by itself if we are killed.
  static void KeepWineserver() { Child({"wineserver", "-p10"}, "", true).WaitExit(10000); }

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
  s.Run(argv, {{"POCKLEWIT_EXE", exe}, {"POCKLEWIT_CMDLINE", c.line}});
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

// --- Ending ------------------------------------------------------------------------------------

class Close : public testing::TestWithParam<Mode> {};

TEST_P(Close, WindowManagerCloseRequestEndsIt) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Launch(GetParam().args);
  ASSERT_NE(s.Find(GetParam().width, GetParam().height), 0u) << s.Missing();
  s.SendClose();
  EXPECT_EQ(s.program().WaitExit(2000), 0);
}

TEST_P(Close, AltF4UnderOpenboxEndsIt) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kOpenbox));
  s.Launch(GetParam().args);
  ASSERT_NE(s.Find(GetParam().width, GetParam().height), 0u) << s.Missing();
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
  if (!RunsNative()) GTEST_SKIP() << "the Wine task bar has tests of its own";
  for (Wm wm : {Wm::kNone, Wm::kOpenbox}) {
    SCOPED_TRACE(WmName(wm));
    Session s;
    ASSERT_TRUE(s.Start(640, 480, wm));
    s.Launch(GetParam().args);
    ASSERT_NE(s.Find(GetParam().width, GetParam().height), 0u) << s.Missing();
    ASSERT_NE(s.Owner(), 0u);
    if (wm == Wm::kNone) {
      s.SendClose(s.Owner());
    } else {
      ASSERT_TRUE(s.Managed(s.Owner())) << "the window manager never took it on";
      s.AskManager(s.Owner(), "_NET_CLOSE_WINDOW", CurrentTime, 2);
    }
    EXPECT_EQ(s.program().WaitExit(2000), 0);
  }
}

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
  if (!RunsNative()) GTEST_SKIP() << "Wine keeps its own windows";
  const Destroy& d = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Launch(d.mode.args);
  ASSERT_NE(s.Find(d.mode.width, d.mode.height), 0u) << s.Missing();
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

INSTANTIATE_TEST_SUITE_P(All, Close, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

class NoDisplay : public testing::TestWithParam<const char*> {};

TEST_P(NoDisplay, SaysWhichAndExitsWithOne) {
  if (!RunsNative()) GTEST_SKIP() << "the message is the Linux program's";
  std::string display = GetParam();
  Child c(ProgramCommand(), display, display.empty(), true);
  ASSERT_EQ(c.WaitExit(5000), 1);
  std::string err = c.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("\"" + display + "\""), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(All, NoDisplay, testing::Values(":bogus", ""),
                         [](const auto& info) { return *info.param ? "Bogus" : "Unset"; });

// A screen that the server does not have is no display either.
TEST(NoScreen, SaysWhichAndExitsWithOne) {
  if (!RunsNative()) GTEST_SKIP() << "the message is the Linux program's";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  std::string display = s.display() + ".5";
  Child c(ProgramCommand(), display, false, true);
  ASSERT_EQ(c.WaitExit(5000), 1);
  std::string err = c.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("\"" + display + "\""), std::string::npos) << err;
}

// The X server gone from under the program, moving or still: one line on stderr and exit code
// 1, never a signal (a write to the closed connection) or a wait for ever.
class ServerGone : public testing::TestWithParam<Mode> {};

TEST_P(ServerGone, SaysSoAndExitsWithOne) {
  if (!RunsNative()) GTEST_SKIP() << "Wine's own connection to the server";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  std::vector<std::string> argv = ProgramCommand();
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  s.Run(argv, {}, true);
  ASSERT_NE(s.Find(GetParam().width, GetParam().height), 0u) << s.Missing();
  Sleep(300);
  s.KillServer();
  ASSERT_EQ(s.program().WaitExit(3000), 1);
  std::string err = s.program().Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(All, ServerGone, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Motion ------------------------------------------------------------------------------------

struct Sample {
  Clock::time_point t;
  int x, y;
};

// The unique value in [lo, lo + 9] congruent to `v` mod 10.
int InBand(int lo, int v) { return lo + (((v - lo) % 10) + 10) % 10; }

// Checks one axis of a run of samples: steps of 10, turns only at the edges, the same remainder
// mod 10 throughout, and the turning points a bouncing window of `size` on `screen` must reach.
void CheckAxis(const std::vector<Sample>& run, int Sample::*axis, int screen, int size,
               const char* name) {
  SCOPED_TRACE(name);
  int first = run.front().*axis;
  int remainder = ((first % 10) + 10) % 10;
  int lo = run.front().*axis, hi = lo, steps = 0, odd = 0, turns = 0;
  int last_dir = 0;
  for (size_t i = 1; i < run.size(); i++) {
    int v = run[i].*axis, d = v - run[i - 1].*axis;
    lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_EQ(((v % 10) + 10) % 10, remainder) << "at " << v;
    if (!d) continue;
    steps++;
    bool gap = run[i].t - run[i - 1].t > milliseconds(40);  // we may have missed a tick
    if (d != 10 && d != -10) {
      odd++;
      continue;
    }
    int dir = d > 0 ? 1 : -1;
    if (last_dir && dir != last_dir && !gap) {
      turns++;
      int at = run[i - 1].*axis;
      if (dir < 0)
        EXPECT_TRUE(at >= screen - size && at <= screen - size + 9) << "turned back at " << at;
      else
        EXPECT_TRUE(at >= -9 && at <= 0) << "turned forward at " << at;
    }
    last_dir = dir;
  }
  EXPECT_LE(odd * 10, steps) << odd << " of " << steps << " steps were not 10 px";
  EXPECT_GE(turns, 2);
  EXPECT_EQ(hi, InBand(screen - size, first)) << "farthest right/down";
  EXPECT_EQ(lo, InBand(-9, first)) << "farthest left/up";
  // About one step per 50 ms.
  double ms = std::chrono::duration<double, std::milli>(run.back().t - run.front().t).count();
  EXPECT_GT(steps, ms / 50 * 0.6);
  EXPECT_LT(steps, ms / 50 * 1.4);
}

class Motion : public testing::TestWithParam<Wm> {};

TEST_P(Motion, BouncesInStepsOfTenAndOvershootsTheEdges) {
  // A small screen, so it turns often.
  const int w = 200, h = 150;
  Session s;
  ASSERT_TRUE(s.Start(w, h, GetParam()));
  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  std::vector<Sample> run;
  for (auto end = Clock::now() + milliseconds(3000); Clock::now() < end; Sleep(2)) {
    Rect r = s.Place();
    run.push_back({Clock::now(), r.x, r.y});
  }
  CheckAxis(run, &Sample::x, w, 50, "left");
  CheckAxis(run, &Sample::y, h, 50, "top");
  EXPECT_TRUE(s.program().Running());
}

INSTANTIATE_TEST_SUITE_P(All, Motion, testing::Values(Wm::kNone, Wm::kOpenbox),
                         [](const auto& info) { return std::string(WmName(info.param)); });

// --- The mouse on the button -------------------------------------------------------------------

// Whether the window stands where it stood `ms` ago. A moving window covers 10 px a tick, so
// give a busy machine (Wine may stall for a tick or two) several ticks to show it moves.
bool StillFor(Session& s, int ms) {
  Rect a = s.Place();
  Sleep(ms);
  Rect b = s.Place();
  return a.x == b.x && a.y == b.y;
}

struct Press {
  const char* name;
  unsigned button;
  bool drag_off;  // release away from the window
  bool ends;
  Wm wm = Wm::kNone;
};

void PrintTo(const Press& p, std::ostream* os) { *os << p.name; }

class MousePress : public testing::TestWithParam<Press> {};

TEST_P(MousePress, StopsShowsPressedAndEndsASecondAfterRelease) {
  const Press& p = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, p.wm));
  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  ASSERT_TRUE(s.WaitInside(30));
  s.PressAtCentre(p.button);
  Sleep(100);  // a move already on its way may still land
  EXPECT_TRUE(StillFor(s, 300)) << "still moving while pressed";
  EXPECT_TRUE(s.Shows(LoadBmp("ButtonDown.bmp")));

  Rect r = s.Place();
  if (p.drag_off) s.MoveTo(r.x > 150 ? r.x - 80 : r.x + 130, r.y + 25);
  s.Button(p.button, false);
  auto released = Clock::now();
  Sleep(50);
  if (p.ends) {
    EXPECT_TRUE(s.Shows(LoadBmp("ButtonUp.bmp")));
    std::this_thread::sleep_until(released + milliseconds(800));
    EXPECT_TRUE(s.program().Running()) << "ended before a second had passed";
    std::this_thread::sleep_until(released + milliseconds(1500));
    EXPECT_EQ(s.program().Poll(), 0) << "not ended 1.5 s after the release";
  } else {
    EXPECT_TRUE(s.Shows(LoadBmp("ButtonDown.bmp")));
    std::this_thread::sleep_until(released + milliseconds(1500));
    EXPECT_TRUE(s.program().Running());
    EXPECT_TRUE(StillFor(s, 200));
    Rect now = s.Place();
    EXPECT_EQ(now.x, r.x);
    EXPECT_EQ(now.y, r.y);
    EXPECT_TRUE(s.Shows(LoadBmp("ButtonDown.bmp")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, MousePress,
    testing::Values(Press{"LeftClick", Button1, false, true},
                    Press{"LeftDragOff", Button1, true, true},
                    Press{"MiddleClick", Button2, false, true},
                    Press{"MiddleDragOff", Button2, true, false},
                    Press{"LeftDragOffOpenbox", Button1, true, true, Wm::kOpenbox},
                    Press{"MiddleDragOffOpenbox", Button2, true, false, Wm::kOpenbox}),
    [](const auto& info) { return std::string(info.param.name); });

class IgnoredButton : public testing::TestWithParam<unsigned> {};

TEST_P(IgnoredButton, ChangesNothing) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  ASSERT_TRUE(s.WaitInside(60));
  Picture up = LoadBmp("ButtonUp.bmp");
  s.PressAtCentre(GetParam());
  EXPECT_FALSE(StillFor(s, 400)) << "stopped while the button was down";
  EXPECT_TRUE(s.Shows(up));
  s.Button(GetParam(), false);
  EXPECT_FALSE(StillFor(s, 400)) << "stopped after the release";
  EXPECT_TRUE(s.Shows(up));
  Sleep(1000);
  EXPECT_TRUE(s.program().Running());
  EXPECT_FALSE(StillFor(s, 400));
}

INSTANTIATE_TEST_SUITE_P(All, IgnoredButton, testing::Values(3u, 4u, 5u, 6u, 7u),
                         [](const auto& info) {
                           return info.param == 3 ? std::string("Right")
                                                  : "Wheel" + std::to_string(info.param);
                         });

// --- The mouse on the about card ---------------------------------------------------------------

struct CardPress {
  const char* name;
  unsigned button;
  bool move_off;  // moved off the card before the release
  bool ends;
  Wm wm = Wm::kNone;
};

void PrintTo(const CardPress& p, std::ostream* os) { *os << p.name; }

class CardClick : public testing::TestWithParam<CardPress> {};

TEST_P(CardClick, OnlyALeftClickEndsItAtOnce) {
  const CardPress& p = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, p.wm));
  s.Launch({"-c"});
  ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
  s.MoveTo(200 + 125, 107 + 100);
  s.Button(p.button, true);
  Sleep(100);
  EXPECT_TRUE(s.program().Running()) << "ended on the press";
  if (p.move_off) s.MoveTo(100, 50);
  s.Button(p.button, false);
  if (p.ends) {
    EXPECT_EQ(s.program().WaitExit(500), 0);
  } else {
    Sleep(700);
    EXPECT_TRUE(s.program().Running());
    EXPECT_TRUE(s.Shows(LoadBmp("AboutCard.bmp")));
  }
}

INSTANTIATE_TEST_SUITE_P(All, CardClick,
                         testing::Values(CardPress{"Left", Button1, false, true},
                                         CardPress{"LeftMovedOff", Button1, true, false},
                                         CardPress{"Middle", Button2, false, false},
                                         CardPress{"Right", Button3, false, false},
                                         CardPress{"LeftOpenbox", Button1, false, true,
                                                   Wm::kOpenbox}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The application window ------------------------------------------------------------------

// The window a task bar lists and a window manager manages carries every property they read;
// the program's own window is unmanaged, owned by it.
TEST(AppWindow, CarriesWhatDesktopsRead) {
  if (!RunsNative()) GTEST_SKIP() << "the Wine task bar has tests of its own";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Launch({"-c"});
  ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
  Window app = s.Owner();
  ASSERT_NE(app, 0u);
  Display* d = s.dpy();
  auto atom = [&](const char* name) { return static_cast<long>(XInternAtom(d, name, False)); };

  XWindowAttributes main = {}, managed = {};
  XGetWindowAttributes(d, s.window(), &main);
  XGetWindowAttributes(d, app, &managed);
  EXPECT_TRUE(main.override_redirect) << "the program's window is managed";
  EXPECT_FALSE(managed.override_redirect) << "the application window is unmanaged";
  EXPECT_EQ(s.Property(s.window(), "_NET_WM_WINDOW_TYPE", XA_ATOM),
            std::vector<long>{atom("_NET_WM_WINDOW_TYPE_UTILITY")});
  // Task bars that list unmanaged windows too skip it.
  auto state = s.Property(s.window(), "_NET_WM_STATE", XA_ATOM).value_or(std::vector<long>{});
  EXPECT_NE(std::find(state.begin(), state.end(), atom("_NET_WM_STATE_SKIP_TASKBAR")), state.end());
  EXPECT_EQ(s.Property(app, "_NET_WM_STATE", XA_ATOM).value_or(std::vector<long>{}),
            std::vector<long>{});

  EXPECT_EQ(s.Property(app, "_NET_WM_WINDOW_TYPE", XA_ATOM),
            std::vector<long>{atom("_NET_WM_WINDOW_TYPE_NORMAL")});
  EXPECT_EQ(s.Text(app, "WM_ICON_NAME", "STRING"), "Pocklewit");
  EXPECT_EQ(s.Text(app, "_NET_WM_ICON_NAME", "UTF8_STRING"), "Pocklewit");
  EXPECT_EQ(s.Text(app, "WM_CLASS", "STRING"), std::string("pocklewit\0Pocklewit\0", 20));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(s.Text(app, "WM_CLIENT_MACHINE", "STRING"), host);
  EXPECT_EQ(s.Property(app, "_NET_WM_PID", XA_CARDINAL),
            std::vector<long>{static_cast<long>(s.program().pid())});
  auto protocols = s.Property(app, "WM_PROTOCOLS", XA_ATOM).value_or(std::vector<long>{});
  for (const char* p : {"WM_DELETE_WINDOW", "_NET_WM_PING"})
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), atom(p)), protocols.end()) << p;

  // The icon at 16, 32 and 48 pixels: 48 the 32 scaled up pixel for pixel, 16 made of it too,
  // each of its channels within those of the 2 x 2 pixels it stands for.
  std::map<long, std::vector<std::uint32_t>> icons;
  auto all = s.Property(app, "_NET_WM_ICON", XA_CARDINAL).value_or(std::vector<long>{});
  for (size_t at = 0; at + 2 <= all.size() && all[at] > 0 && all[at] == all[at + 1];) {
    size_t n = static_cast<size_t>(all[at] * all[at + 1]);
    if (at + 2 + n > all.size()) break;
    icons[all[at]].assign(all.begin() + at + 2, all.begin() + at + 2 + n);
    at += 2 + n;
  }
  ASSERT_EQ(icons.size(), 3u);
  ASSERT_TRUE(icons.count(16) && icons.count(32) && icons.count(48));
  const auto &i16 = icons[16], &i32 = icons[32], &i48 = icons[48];
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 48; x++)
      ASSERT_EQ(i48[y * 48 + x], i32[(y * 2 / 3) * 32 + x * 2 / 3]) << x << "," << y;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      for (int shift : {0, 8, 16, 24}) {
        unsigned lo = 255, hi = 0;
        for (int k = 0; k < 4; k++) {
          unsigned v = (i32[(2 * y + k / 2) * 32 + 2 * x + k % 2] >> shift) & 255;
          lo = std::min(lo, v), hi = std::max(hi, v);
        }
        unsigned v = (i16[y * 16 + x] >> shift) & 255;
        ASSERT_TRUE(v >= lo && v <= hi) << x << "," << y << " channel " << shift / 8;
      }
  EXPECT_NE(std::set<std::uint32_t>(i32.begin(), i32.end()).size(), 1u) << "a blank icon";

  // A window manager's ping comes back to the root window.
  XSelectInput(d, s.root(), SubstructureNotifyMask);
  XEvent ping = {};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = app;
  ping.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = atom("_NET_WM_PING");
  ping.xclient.data.l[1] = 4242;
  ping.xclient.data.l[2] = static_cast<long>(app);
  XSendEvent(d, app, False, NoEventMask, &ping);
  XSync(d, False);
  bool answered = false;
  for (auto until = Clock::now() + milliseconds(2000); !answered && Clock::now() < until;) {
    XEvent ev;
    if (!XCheckTypedWindowEvent(d, s.root(), ClientMessage, &ev)) {
      Sleep(5);
      continue;
    }
    answered = ev.xclient.data.l[0] == atom("_NET_WM_PING") && ev.xclient.data.l[1] == 4242 &&
               ev.xclient.data.l[2] == static_cast<long>(app);
  }
  EXPECT_TRUE(answered) << "no answer to _NET_WM_PING";
}

// The application window leaves no pixel, frame or shadow anywhere: everything on the screen but
// the card is the desktop's own.
class AppWindowTrace : public testing::TestWithParam<Wm> {};

TEST_P(AppWindowTrace, NothingButTheCardIsDrawn) {
  if (!RunsNative()) GTEST_SKIP() << "the Wine task bar has tests of its own";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, GetParam()));
  const std::uint32_t desktop = 0x336699;
  XSetWindowBackground(s.dpy(), s.root(), desktop);
  XClearWindow(s.dpy(), s.root());
  s.Launch({"-c"});
  ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
  ASSERT_TRUE(s.Shows(LoadBmp("AboutCard.bmp")));
  if (GetParam() == Wm::kOpenbox) {
    ASSERT_TRUE(s.Managed(s.Owner()));
  }
  Sleep(300);  // framed, focused and drawn, where a window manager does
  auto screen = s.Read(s.root(), {0, 0, 640, 480});
  ASSERT_TRUE(screen);
  int stray = 0, first = -1;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      bool card = x >= 200 && x < 450 && y >= 107 && y < 307;
      if (!card && screen->px[y * 640 + x] != desktop)
        stray++, first = first < 0 ? y * 640 + x : first;
    }
  EXPECT_EQ(stray, 0) << "first at " << first % 640 << "," << first / 640;
}

INSTANTIATE_TEST_SUITE_P(All, AppWindowTrace, testing::Values(Wm::kNone, Wm::kOpenbox),
                         [](const auto& info) { return std::string(WmName(info.param)); });

// Activating the application (from a task bar) brings the program's window to the front.
TEST(AppWindow, ActivationRaisesTheCard) {
  if (!RunsNative()) GTEST_SKIP() << "the Wine task bar has tests of its own";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kOpenbox));
  s.Launch({"-c"});
  ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
  Display* d = s.dpy();
  auto active = [&](Window w) {
    return s.Property(s.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW) ==
           std::vector<long>{static_cast<long>(w)};
  };
  auto wait_active = [&](Window w) { return Eventually([&] { return active(w); }, 5000); };
  ASSERT_TRUE(wait_active(s.Owner())) << "the application window never got the focus";
  // Another application takes the focus, and an unmanaged window of its own covers the card.
  Window other = XCreateSimpleWindow(d, s.root(), 0, 0, 100, 100, 0, 0, 0);
  XMapWindow(d, other);
  ASSERT_TRUE(wait_active(other));
  XSetWindowAttributes a = {};
  a.override_redirect = True;
  Window cover = XCreateWindow(d, s.root(), 150, 80, 400, 300, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &a);
  XMapRaised(d, cover);
  XSync(d, False);
  // Whether the card stands above the cover: the root's children run from bottom to top.
  auto above = [&] {
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(d, s.root(), &r, &p, &kids, &n);
    std::vector<Window> order(kids, kids + n);
    if (kids) XFree(kids);
    auto at = [&](Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    return at(s.window()) > at(cover);
  };
  ASSERT_FALSE(above());
  s.AskManager(s.Owner(), "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
  EXPECT_TRUE(Eventually(above, 3000)) << "the card stayed under the cover";
  EXPECT_TRUE(wait_active(s.Owner()));
}

// Minimising the application (from a task bar) takes its window off the screen; activating it
// again brings the window back where it was.
TEST(AppWindow, MinimisedTakesTheCardAlong) {
  if (!RunsNative()) GTEST_SKIP() << "the Wine task bar has tests of its own";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kOpenbox));
  s.Launch({"-c"});
  ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
  ASSERT_TRUE(s.Managed(s.Owner()));
  auto viewable = [&] {
    XWindowAttributes a = {};
    return XGetWindowAttributes(s.dpy(), s.window(), &a) && a.map_state == IsViewable;
  };
  auto becomes = [&](bool want) { return Eventually([&] { return viewable() == want; }, 3000); };
  s.AskManager(s.Owner(), "WM_CHANGE_STATE", IconicState);
  EXPECT_TRUE(becomes(false)) << "the card stayed on the screen";
  s.AskManager(s.Owner(), "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
  EXPECT_TRUE(becomes(true)) << "the card did not come back";
  Rect r = s.Place();
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 107);
  EXPECT_TRUE(s.Shows(LoadBmp("AboutCard.bmp")));
  s.SendClose(s.Owner());
  EXPECT_EQ(s.program().WaitExit(2000), 0);
}

// --- The Linux command line --------------------------------------------------------------------

struct LinuxLine {
  const char* name;
  std::vector<std::string> args;
  bool few_descriptors;  // started with no descriptor to spare
  Mode mode;
};

void PrintTo(const LinuxLine& l, std::ostream* os) { *os << l.name; }

class LinuxCommandLine : public testing::TestWithParam<LinuxLine> {};

TEST_P(LinuxCommandLine, ChoosesTheMode) {
  if (!RunsNative()) GTEST_SKIP() << "the Windows build splits its own command line";
  const LinuxLine& l = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  std::vector<std::string> argv = ProgramCommand();
  argv.insert(argv.end(), l.args.begin(), l.args.end());
  if (l.few_descriptors)
    argv.insert(argv.begin(), {"sh", "-c", "ulimit -n 4 && exec \"$@\"", "sh"});
  s.Run(argv);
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

// --- Displays ------------------------------------------------------------------------------------

// On a screen with a colour map (8 bits, PseudoColor), the pictures show in their colours as
// near as the map allows.
class ColourMapped : public testing::TestWithParam<Mode> {};

TEST_P(ColourMapped, ShowsThePicture) {
  if (!RunsNative()) GTEST_SKIP() << "Wine's colour handling is its own";
  const Mode& mode = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone, 8));
  s.Launch(mode.args);
  ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  Picture want = LoadBmp(mode.picture);
  // Every pixel within a fifth of the range of each channel, and near on average: the card has
  // more colours than the map has cells.
  auto close = [&](const std::optional<Picture>& got, std::string* why) {
    if (!got || got->px.size() != want.px.size()) return *why = "no picture", false;
    long total = 0, worst = 0;
    for (size_t i = 0; i < want.px.size(); i++)
      for (int shift : {0, 8, 16}) {
        long diff =
            std::labs(long((got->px[i] >> shift) & 255) - long((want.px[i] >> shift) & 255));
        total += diff, worst = std::max(worst, diff);
      }
    double mean = double(total) / (3.0 * want.px.size());
    *why = "mean difference " + std::to_string(mean) + ", worst " + std::to_string(worst);
    return worst <= 51 && mean <= 12;
  };
  std::string why;
  EXPECT_TRUE(Eventually([&] { return close(s.Pixels(), &why); }, 1500)) << why;
}

INSTANTIATE_TEST_SUITE_P(All, ColourMapped, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

// With several monitors the screen is the primary one: its top-left is the origin of every place,
// and the button bounces within it.
TEST(PrimaryMonitor, IsTheScreen) {
  if (!RunsNative()) GTEST_SKIP() << "Wine's monitors are its own";
  Session s;
  ASSERT_TRUE(s.Start(1824, 768, Wm::kNone));
  // A large monitor on the left, and a small primary one on the right.
  for (std::vector<std::string> monitor : {std::vector<std::string>{"left", "1024/260x768/190+0+0"},
                                           {"*right", "200/50x150/40+1024+0"}}) {
    Child xrandr({"xrandr", "--setmonitor", monitor[0], monitor[1], "none"}, s.display(), false);
    ASSERT_EQ(xrandr.WaitExit(5000), 0) << "xrandr --setmonitor failed";
  }
  s.Launch({"-c"});
  ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
  Rect card = s.Place();
  EXPECT_EQ(card.x, 1024 + 200);
  EXPECT_EQ(card.y, 107);
  s.SendClose();
  ASSERT_EQ(s.program().WaitExit(2000), 0);

  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  std::vector<Sample> run;
  for (auto end = Clock::now() + milliseconds(3000); Clock::now() < end; Sleep(2)) {
    Rect r = s.Place();
    run.push_back({Clock::now(), r.x - 1024, r.y});
  }
  CheckAxis(run, &Sample::x, 200, 50, "left");
  CheckAxis(run, &Sample::y, 150, 50, "top");
}

// --- Failures the X server reports ------------------------------------------------------------

// What starts the program with the X server refusing its `n`-th pixmap, in `limit_kb` of address
// space if given.
std::vector<std::string> Refusing(std::vector<std::string> args, int limit_kb = 0) {
  std::vector<std::string> argv = ProgramCommand();
  argv.insert(argv.end(), args.begin(), args.end());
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
  if (!RunsNative()) GTEST_SKIP() << "preloads into the Linux program";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Run(Refusing(GetParam().args), RefusedPixmap(1));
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
  if (!RunsNative()) GTEST_SKIP() << "preloads into the Linux program";
  const BoxEnd& b = GetParam();
#ifdef __SANITIZE_ADDRESS__
  if (b.limit_kb) GTEST_SKIP() << "a sanitized build's shadow memory alone exceeds the limit";
#endif
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Run(Refusing({}, b.limit_kb), RefusedPixmap(2));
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
  if (!RunsNative()) GTEST_SKIP() << "preloads into the Linux program";
  char dir[] = "/tmp/pocklewit-nolibx11-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string lib = std::string(dir) + "/libX11.so.6";
  std::ofstream(lib) << "not a library\n";
  auto env = RefusedPixmap(2);
  env["LD_LIBRARY_PATH"] = dir;
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Run(Refusing({}), env, true);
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

// Two heads of one Xinerama screen, RandR there or not: the button bounces within the first.
class TwoHeads : public testing::TestWithParam<bool> {};

TEST_P(TwoHeads, BounceWithinTheFirst) {
  if (!RunsNative()) GTEST_SKIP() << "Wine's monitors are its own";
  if (std::system("command -v Xephyr >/dev/null") != 0) GTEST_SKIP() << "Xephyr is missing";
  Session s;
  std::vector<std::string> extra;
  if (!GetParam()) extra = {"-extension", "RANDR"};
  ASSERT_TRUE(s.StartTwoHeads(300, 200, 500, 400, extra)) << "cannot start Xephyr";
  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  std::vector<Sample> run;
  for (auto end = Clock::now() + milliseconds(3000); Clock::now() < end; Sleep(2)) {
    Rect r = s.Place();
    run.push_back({Clock::now(), r.x, r.y});
  }
  CheckAxis(run, &Sample::x, 300, 50, "left");
  CheckAxis(run, &Sample::y, 200, 50, "top");
}

INSTANTIATE_TEST_SUITE_P(All, TwoHeads, testing::Values(true, false), [](const auto& info) {
  return std::string(info.param ? "RandR" : "XineramaOnly");
});

}  // namespace

// Under Wine: the Wine set-up every test shares, made here once (a new prefix takes ~10 s), and
// exit code 77 (skipped) when wine or the Windows build is not there. POCKLEWIT_WINEPREFIX
// overrides where the prefix is.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (RunsUnderWine() && !GTEST_FLAG_GET(list_tests)) {
    for (const std::string& word : ProgramCommand()) {
      bool on_path = word.find('/') == std::string::npos;
      if (on_path ? std::system(("command -v '" + word + "' >/dev/null").c_str()) != 0
                  : access(word.c_str(), R_OK) != 0) {
        std::printf("Skipped: %s is missing (install wine; make windows)\n", word.c_str());
        return 77;
      }
    }
    setenv("WINEDEBUG", "-all", 0);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no offers to install add-ons
    // Our own prefix, never the user's: each test ends its wineserver.
    const char* own = std::getenv("POCKLEWIT_WINEPREFIX");
    std::string prefix = own && *own ? own : POCKLEWIT_WINEPREFIX;
    setenv("WINEPREFIX", prefix.c_str(), 1);
    if (access((prefix + "/system.reg").c_str(), R_OK) != 0) {
      std::printf("Making the Wine prefix %s\n", prefix.c_str());
      Child({"wineserver", "-k"}, "", true).WaitExit(10000);
      Child({"wineboot", "--init"}, "", true).WaitExit(120000);
      Child({"wineserver", "-w"}, "", true).WaitExit(60000);
    }
  }
  return RUN_ALL_TESTS();
}
