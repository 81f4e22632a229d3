// The real program on a real X server, driven by real input.
//
// Every test starts its own Xvfb (and openbox where it says so), launches the program as a child
// process, finds its window among the server's mapped windows by size, and reads back what a
// user would see: the window's place, its pixels, its properties and the process's exit code.

#include "Harness.h"

namespace {

using namespace e2e;

struct Mode {
  const char* name;
  std::vector<std::string> args;
  int width, height;
  const char* picture;
  std::optional<Rect> place;  // exact, where the program fixes it
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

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

const Mode kButton = {"Button", {}, 50, 50, "ButtonUp.bmp", std::nullopt};
const Mode kCard = {"Card", {"-c"}, 250, 200, "AboutCard.bmp", Rect{200, 107, 250, 200}};
const Mode kCardSlash = {"CardSlash", {"/c"}, 250, 200, "AboutCard.bmp", Rect{200, 107, 250, 200}};

class StartUp : public testing::TestWithParam<std::tuple<Mode, Wm>> {};

TEST_P(StartUp, ShowsItsWindowNamedUndecoratedInPlace) {
  auto [mode, wm] = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, wm));
  s.Launch(mode.args);
  ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  ExpectPlace(s.Place(), mode);
  // The name a task bar shows: the window's own; under Wine the application's window's, which
  // owns the program's windows and has the task bar button.
  Window named = s.window();
  if (RunsUnderWine()) {
    auto owner = s.Property(s.window(), "WM_TRANSIENT_FOR", XA_WINDOW);
    ASSERT_TRUE(owner && owner->size() == 1) << "no WM_TRANSIENT_FOR";
    named = static_cast<Window>((*owner)[0]);
  }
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
  // The manager gives it the focus when it maps it; Alt+F4 goes to the focused window.
  auto until = Clock::now() + milliseconds(3000);
  while (s.Property(s.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW) !=
             std::vector<long>{static_cast<long>(s.window())} &&
         Clock::now() < until)
    Sleep(10);
  EXPECT_EQ(s.Property(s.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW),
            std::vector<long>{static_cast<long>(s.window())})
      << "never focused";
  s.Key(XK_Alt_L, true);
  s.Key(XK_F4, true);
  s.Key(XK_F4, false);
  s.Key(XK_Alt_L, false);
  EXPECT_EQ(s.program().WaitExit(2000), 0);
}

// Another client destroying the moving button's window ends the program as a close would; it
// does not go on moving a window that is gone.
TEST(CloseByDestroy, DestroyedButtonWindowEndsIt) {
  if (!RunsNative()) GTEST_SKIP() << "Wine keeps its own windows";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  XDestroyWindow(s.dpy(), s.window());
  XSync(s.dpy(), False);
  EXPECT_EQ(s.program().WaitExit(2000), 0);
}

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
