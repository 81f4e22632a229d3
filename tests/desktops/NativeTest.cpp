// The real program natively on the Wayland desktops of the table that offer the layer shell
// (sway, KWin), each started headless, as a person sees it: what the screen shows (read back
// through the compositor, in device pixels), driven by a pointer of the tests' own, at output
// scales 1, 1.5 and 2 where the compositor takes one; its entry in the task list and its close;
// and which backend the program chooses where. The same cases with the program forced to X11
// through Xwayland are DesktopTest.cpp's.
#include <linux/input-event-codes.h>
#include <signal.h>

#include <algorithm>
#include <cmath>

#include "Bounce.h"
#include "Desktop.h"
#include "Modes.h"
#include "Servers.h"
#include "Wayland.h"

namespace {

using namespace support;

// A logical place or size on an output of `scale` in device pixels: the nearest, a half up.
int Device(int logical, double scale) { return int(std::floor(logical * scale + 0.5)); }

// Whether `got`, read at device place `x0`, `y0` of the screen, is `want` enlarged by `scale`: each
// device pixel the average of the logical pixels it covers, weighted by how much of it each
// covers (within one step of 255, for rounding). At a whole scale that is each pixel a block; at
// 1.5 a device pixel that straddles two logical ones is half of each, which no compositor's
// enlargement of a smaller picture gives. Only what is on the screen counts.
testing::AssertionResult ShownAt(const Picture& got, int x0, int y0, const Picture& want,
                                 double scale) {
  int w = Device(want.width, scale), h = Device(want.height, scale);
  // What of logical pixel i device pixel d covers, along one axis.
  auto cover = [&](int d, int i) {
    return std::max(0.0, std::min((d + 1) / scale, i + 1.0) - std::max(d / scale, double(i)));
  };
  int shown = 0;
  for (int y = std::max(0, -y0); y < h && y0 + y < got.height; y++)
    for (int x = std::max(0, -x0); x < w && x0 + x < got.width; x++, shown++) {
      std::uint32_t v = got.px[size_t(y0 + y) * got.width + x0 + x];
      int lx = int(x / scale), ly = int(y / scale);
      for (int shift : {0, 8, 16}) {
        double sum = 0, area = 0;
        for (int yy = ly; yy <= std::min(ly + 1, want.height - 1); yy++)
          for (int xx = lx; xx <= std::min(lx + 1, want.width - 1); xx++) {
            double a = cover(x, xx) * cover(y, yy);
            sum += a * ((want.px[yy * want.width + xx] >> shift) & 255), area += a;
          }
        if (std::abs(double((v >> shift) & 255) - sum / area) > 1)
          return testing::AssertionFailure()
                 << "device pixel (" << x << ", " << y << ") of the window is 0x" << std::hex << v
                 << std::dec << ", not the average of the logical pixels under it";
      }
    }
  if (!shown) return testing::AssertionFailure() << "none of it on the screen";
  return testing::AssertionSuccess();
}

// The program on the desktop, natively unless `env` says otherwise; killed at the end if still
// running.
struct Program {
  Program(Desktop& desktop, const std::vector<std::string>& args,
          std::map<std::string, std::string> env = {})
      : child([&] {
          std::map<std::string, std::string> all = desktop.ProgramEnv(kWayland);
          for (auto& [k, v] : env) all[k] = v;
          return Child(Command{.argv = ProgramCommand(args),
                               .display = DisplayString(desktop.dpy()),
                               .env = all,
                               .capture_stderr = true});
        }()) {}
  Child child;
};

// The desktops of the table that the native backend runs on.
std::vector<const DesktopKind*> NativeDesktops() {
  std::vector<const DesktopKind*> kinds;
  for (const DesktopKind& k : Desktop::Kinds())
    if (k.tested && (k.backends & kWayland)) kinds.push_back(&k);
  return kinds;
}
std::string TestName(const DesktopKind* k) {
  std::string name = k->name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// A native case on a desktop (`P`: the rest of its parameters), the desktop started for it at a
// scale; skipped where it cannot start here.
template <class P>
class Native : public testing::TestWithParam<std::tuple<const DesktopKind*, P>> {
 protected:
  const DesktopKind& kind() const { return *std::get<0>(this->GetParam()); }
  const P& way() const { return std::get<1>(this->GetParam()); }

  void Start(double scale = 1) {
    if (!RunsNative()) GTEST_SKIP() << "the Wayland backend is the Linux binary's";
    desktop_.SetScale(scale);
    if (std::string why = desktop_.Start(kind()); !why.empty())
      GTEST_SKIP() << kind().name << " cannot start here: " << why;
    ASSERT_EQ(client_.Connect(desktop_.WaylandSocket()), "");
    auto shot = desktop_.Screenshot();
    ASSERT_TRUE(shot) << "no screenshot";
    background_ = *shot;
    // The screen: the compositor's first output, which the screenshots show.
    width_ = desktop_.FirstOutput().width, height_ = desktop_.FirstOutput().height;
    ASSERT_EQ(shot->width, Device(width_, scale)) << "a screenshot of another size than the output";
  }
  // The pointer, resting in the bottom-right corner of the screen: a headless compositor draws it
  // into what it reads back, there only a few pixels of it, which the background then has too.
  void StartPointer() {
    ASSERT_EQ(client_.AddPointer(width_, height_), "");
    Rest();
    Sleep(100);
    auto shot = desktop_.Screenshot();
    ASSERT_TRUE(shot) << "no screenshot";
    background_ = *shot;
  }
  // The pointer to x, y of the screen, in logical pixels.
  void MoveTo(int x, int y) { client_.MoveTo(x, y); }
  void Rest() { MoveTo(width_ - 1, height_ - 1); }

  // The logical place of a window showing `want` (of its logical size), where the screen differs
  // from the background, whole or in part past an edge; nothing if there is none, or it shows
  // something else.
  std::optional<Rect> Locate(const Picture& shot, const Picture& want) {
    double s = desktop_.scale();
    int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot.height; y++)
      for (int x = 0; x < shot.width; x++)
        if (shot.px[size_t(y) * shot.width + x] != background_.px[size_t(y) * shot.width + x])
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return std::nullopt;
    // The window covers what changed, and may have edges of the background's colour, or stand
    // past an edge of the screen.
    int w = Device(want.width, s), h = Device(want.height, s);
    for (int dy = y1 + 1 - h; dy <= y0; dy++)
      for (int dx = x1 + 1 - w; dx <= x0; dx++)
        if (ShownAt(shot, dx, dy, want, s))
          return Rect{int(std::lround(dx / s)), int(std::lround(dy / s)), want.width, want.height};
    return std::nullopt;
  }
  std::optional<Rect> Find(Child& program, const Picture& want, int ms = 10000) {
    std::optional<Rect> r;
    Eventually(
        [&] {
          auto shot = desktop_.Screenshot();
          return !program.Running() || (shot && (r = Locate(*shot, want)));
        },
        ms, 20);
    return r;
  }
  // Whether the screen shows `want` at the logical place `at`, within `ms`.
  testing::AssertionResult Shows(const Picture& want, Rect at, int ms = 3000) {
    testing::AssertionResult last = testing::AssertionFailure() << "no screenshot";
    double s = desktop_.scale();
    Eventually(
        [&] {
          auto shot = desktop_.Screenshot();
          if (shot) last = ShownAt(*shot, Device(at.x, s), Device(at.y, s), want, s);
          return bool(last);
        },
        ms, 20);
    return last;
  }
  // Presses the left button on the moving button, aimed where it has gone since it was last seen
  // (200 px/s each way, the screenshot's time behind), and rests the pointer while it is held;
  // true once it shows pressed.
  bool PressIt(Child& program) {
    const Picture up = LoadBmp("ButtonUp.bmp"), down = LoadBmp("ButtonDown.bmp");
    for (int tries = 0; tries < 10; tries++) {
      auto a = Find(program, up);
      auto seen = Clock::now();
      auto b = Find(program, up);
      if (!a || !b) return false;
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - seen).count() / 2;
      int ahead = int(std::min(40.0, 10 + ms * 0.2));
      int x = b->x + 25 + (b->x > a->x ? ahead : -ahead);
      int y = b->y + 25 + (b->y > a->y ? ahead : -ahead);
      MoveTo(std::clamp(x, 25, width_ - 25), std::clamp(y, 25, height_ - 25));
      client_.Button(BTN_LEFT, true);
      Rest();  // held: the release comes to the button wherever the pointer is
      if (Find(program, down, 1000)) return true;
      client_.Button(BTN_LEFT, false);
    }
    return false;
  }
  // The titles of the program's entries in the desktop's list of windows, as its task bar has it.
  std::vector<std::string> Listed() {
    return client_.CanList() ? client_.Listed("pocklewit") : desktop_.OwnList();
  }

  Desktop desktop_;
  WaylandClient client_;
  Picture background_;
  int width_ = 0, height_ = 0;  // the screen, in logical pixels
};

template <class P>
std::string NameOf(const testing::TestParamInfo<std::tuple<const DesktopKind*, P>>& info) {
  return TestName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}
struct Way {
  const char* name;
};

// Steps of 10 and the turning points of the start's remainder, past each edge of the screen: the
// compositor keeps the margins as they are.
class NativeBounce : public Native<Way> {};

TEST_P(NativeBounce, TenPxAndTurnsPastEachEdge) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  Program run(desktop_, {});
  const Picture up = LoadBmp("ButtonUp.bmp");
  auto start = Find(run.child, up);
  ASSERT_TRUE(start) << "no button on the screen";
  const int max_left = width_ - 50, max_top = height_ - 50;
  Turns tx = TurnsFor(start->x, max_left), ty = TurnsFor(start->y, max_top);
  std::vector<Rect> path;
  int lowest_x = start->x, highest_x = start->x, lowest_y = start->y, highest_y = start->y;
  // A turning point shows for one tick, and a look may take longer than one (KWin's, under load):
  // looks until each has been seen, for up to ten round trips of the longer way.
  auto until = Clock::now() + milliseconds(10 * 2 * 1000 * std::max(max_left, max_top) / 200);
  while (
      !(lowest_x == tx.low && highest_x == tx.high && lowest_y == ty.low && highest_y == ty.high) &&
      Clock::now() < until) {
    auto shot = desktop_.Screenshot();
    if (!shot) continue;
    auto r = Locate(*shot, up);
    ASSERT_TRUE(r) << "the screen shows something else than the button";
    path.push_back(*r);
    lowest_x = std::min(lowest_x, r->x), highest_x = std::max(highest_x, r->x);
    lowest_y = std::min(lowest_y, r->y), highest_y = std::max(highest_y, r->y);
  }
  ExpectBounceOnDesktop("x", path, &Rect::x, max_left, true);
  ExpectBounceOnDesktop("y", path, &Rect::y, max_top, true);
}

INSTANTIATE_TEST_SUITE_P(On, NativeBounce,
                         testing::Combine(testing::ValuesIn(NativeDesktops()),
                                          testing::Values(Way{"Button"})),
                         NameOf<Way>);

// A press stops it and shows it pressed; the release, over it or off it, shows it raised and
// ends the program one second later.
struct Release {
  const char* name;
  bool off;
};
class NativePress : public Native<Release> {};

TEST_P(NativePress, StopsItAndTheReleaseEndsItOneSecondLater) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  StartPointer();
  Program run(desktop_, {});
  ASSERT_TRUE(PressIt(run.child)) << "the button never showed pressed";
  const Picture down = LoadBmp("ButtonDown.bmp"), up = LoadBmp("ButtonUp.bmp");
  auto held = Find(run.child, down);
  ASSERT_TRUE(held);
  Sleep(300);
  auto later = Find(run.child, down);
  ASSERT_TRUE(later);
  EXPECT_TRUE(held->x == later->x && held->y == later->y) << "moved on while held";
  // Released over it, or off it at a top corner far from it.
  int off_x = held->x > width_ / 2 ? 0 : width_ - 1;
  MoveTo(way().off ? off_x : held->x + 25, way().off ? 0 : held->y + 25);
  client_.Button(BTN_LEFT, false);
  auto released = Clock::now();
  Rest();
  EXPECT_TRUE(Shows(up, *held));
  EXPECT_EQ(run.child.WaitExit(4000), 0);
  auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - released).count();
  EXPECT_GE(took, 950);
  EXPECT_LE(took, 2500);
}

INSTANTIATE_TEST_SUITE_P(On, NativePress,
                         testing::Combine(testing::ValuesIn(NativeDesktops()),
                                          testing::Values(Release{"ReleasedOver", false},
                                                          Release{"ReleasedOff", true})),
                         NameOf<Release>);

// The card at 200, 107 and the held button, their pictures crisp at the output's scale; nothing
// else of the program on the screen (no frame, tile or pixel of its toplevel); a left click on
// the card ends the program.
struct AtScale {
  const char* name;
  double scale;
};
class NativeScaled : public Native<AtScale> {};

TEST_P(NativeScaled, CardStandsAt200By107AloneAndAClickEndsIt) {
  Start(way().scale);
  if (IsSkipped() || HasFatalFailure()) return;
  StartPointer();
  Program run(desktop_, {"-c"});
  const Picture card = LoadBmp("AboutCard.bmp");
  auto found = Find(run.child, card);
  ASSERT_TRUE(found) << "no card on the screen";
  EXPECT_EQ(found->x, 200);
  EXPECT_EQ(found->y, 107);
  // Once the desktop lists the toplevel, nothing else has changed.
  ASSERT_TRUE(Eventually([&] { return !Listed().empty(); }, 3000)) << "no entry in the task list";
  Sleep(300);
  auto shot = desktop_.Screenshot();
  ASSERT_TRUE(shot);
  double s = desktop_.scale();
  Rect dev{Device(200, s), Device(107, s), Device(250, s), Device(200, s)};
  EXPECT_TRUE(ShownAt(*shot, dev.x, dev.y, card, s));
  int changed = 0;
  for (int y = 0; y < shot->height; y++)
    for (int x = 0; x < shot->width; x++)
      if (!(x >= dev.x && x < dev.x + dev.width && y >= dev.y && y < dev.y + dev.height))
        changed +=
            shot->px[size_t(y) * shot->width + x] != background_.px[size_t(y) * shot->width + x];
  EXPECT_EQ(changed, 0) << "pixels changed outside the card";
  // Near its bottom-right corner: a pointer read in device pixels would be past the card.
  MoveTo(found->x + 240, found->y + 190);
  client_.Button(BTN_LEFT, true);
  client_.Button(BTN_LEFT, false);
  EXPECT_EQ(run.child.WaitExit(3000), 0);
}

TEST_P(NativeScaled, HeldButtonIsCrisp) {
  Start(way().scale);
  if (IsSkipped() || HasFatalFailure()) return;
  StartPointer();
  Program run(desktop_, {});
  ASSERT_TRUE(PressIt(run.child)) << "the button never showed pressed";
  EXPECT_TRUE(Find(run.child, LoadBmp("ButtonDown.bmp")))
      << "the pressed button is not its picture enlarged";
  client_.Button(BTN_LEFT, false);
  EXPECT_EQ(run.child.WaitExit(3000), 0);
}

// At 1.5 and 2 where the compositor takes a scale at start.
INSTANTIATE_TEST_SUITE_P(
    On, NativeScaled, testing::ValuesIn([] {
      std::vector<std::tuple<const DesktopKind*, AtScale>> runs;
      for (const DesktopKind* k : NativeDesktops())
        for (AtScale a : {AtScale{"Scale100", 1}, AtScale{"Scale150", 1.5}, AtScale{"Scale200", 2}})
          if (a.scale == 1 || k->takes_scale) runs.push_back({k, a});
      return runs;
    }()),
    NameOf<AtScale>);

// One entry in the desktop's list of windows, titled Pocklewit under the desktop file's app id;
// the desktop's close of it ends the program with 0.
class NativeTaskList : public Native<Mode> {};

TEST_P(NativeTaskList, AsPocklewitAndItsCloseEndsItWithZero) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  Program run(desktop_, way().args);
  ASSERT_TRUE(Find(run.child, LoadBmp(way().picture))) << "nothing on the screen";
  std::vector<std::string> listed;
  Eventually([&] { return !(listed = Listed()).empty(); }, 3000);
  EXPECT_EQ(listed, std::vector<std::string>{"Pocklewit"});
  EXPECT_TRUE(client_.CanList() ? client_.CloseListed("pocklewit") : desktop_.Close());
  EXPECT_EQ(run.child.WaitExit(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(On, NativeTaskList,
                         testing::Combine(testing::ValuesIn(NativeDesktops()),
                                          testing::Values(kButton, kCard)),
                         NameOf<Mode>);

// Which backend runs: Wayland's where the compositor offers the layer shell, unset or asked
// for; X11's through Xwayland where the variable forces it. Either way the card shows at its
// place, and the program's X windows are there only for X11.
struct Choosing {
  const char* name;
  const char* forced;
};
class NativeChoice : public Native<Choosing> {};

TEST_P(NativeChoice, ShowsTheCardThroughTheBackendChosen) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  std::string forced = way().forced;
  Program run(desktop_, {"-c"},
              forced.empty() ? std::map<std::string, std::string>{}
                             : std::map<std::string, std::string>{{"POCKLEWIT_BACKEND", forced}});
  auto found = Find(run.child, LoadBmp("AboutCard.bmp"));
  ASSERT_TRUE(found) << "no card on the screen";
  EXPECT_EQ(found->x, 200);
  EXPECT_EQ(found->y, 107);
  EXPECT_EQ(!desktop_.ProgramWindows().empty(), forced == "x11") << desktop_.Describe();
}

INSTANTIATE_TEST_SUITE_P(On, NativeChoice,
                         testing::Combine(testing::ValuesIn(NativeDesktops()),
                                          testing::Values(Choosing{"Unset", ""},
                                                          Choosing{"Wayland", "wayland"},
                                                          Choosing{"X11", "x11"})),
                         NameOf<Choosing>);

// A picture that cannot be made (no room in shared memory) is reported in the error box, the X11
// backend's on the desktop's Xwayland where DISPLAY reaches it, else on stderr; the program goes
// on, and shows the card once the picture can be made.
struct Reporting {
  const char* name;
  bool display;
};
class NativeErrorBox : public Native<Reporting> {};

TEST_P(NativeErrorBox, ReportsAPictureThatCannotBeMadeAndGoesOn) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  std::map<std::string, std::string> env = desktop_.ProgramEnv(kWayland);
  env.insert({{"LD_PRELOAD", POCKLEWIT_FAIL_SHM_LIB},
              {"POCKLEWIT_FAIL_SHM", "1"},
              {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  std::optional<std::string> display;
  if (way().display) display = DisplayString(desktop_.dpy());
  Child run(Command{.argv = ProgramCommand({"-c"}),
                    .display = display,
                    .env = env,
                    .capture_stderr = !way().display});
  const std::string says = "cannot make a picture of 250 x 200 pixels: no room in shared memory";
  if (way().display) {
    // The box, a window of the program's on the X display, a person closes.
    std::vector<Found> box;
    ASSERT_TRUE(Eventually([&] { return !(box = desktop_.ProgramWindows()).empty(); }, 10000))
        << "no box on the X display";
    EXPECT_EQ(desktop_.Text(box[0].window, "_NET_WM_NAME", "UTF8_STRING"), "Pocklewit");
    SendClose(desktop_.dpy(), box[0].window);
  }
  auto found = Find(run, LoadBmp("AboutCard.bmp"));
  EXPECT_TRUE(found) << "no card on the screen once its picture could be made";
  if (!way().display) {
    kill(run.pid(), SIGKILL);  // ended, for its stderr
    run.WaitExit(3000);
    std::string said = run.Stderr();
    EXPECT_NE(said.find("Pocklewit: " + says + ": No space left on device."), std::string::npos)
        << said;
  }
}

INSTANTIATE_TEST_SUITE_P(On, NativeErrorBox,
                         testing::Combine(testing::ValuesIn(NativeDesktops()),
                                          testing::Values(Reporting{"InXwaylandsBox", true},
                                                          Reporting{"OnStderr", false})),
                         NameOf<Reporting>);

// A backend that cannot run where it is forced, or a name that is none, ends the program with 1
// and a line on stderr that says why.
TEST(NativeForced, BackendThatCannotRunEndsItWithOne) {
  if (!RunsNative()) GTEST_SKIP() << "the choice is the Linux binary's";
  struct Case {
    std::map<std::string, std::string> env;
    const char* says;
  } cases[] = {
      {{{"POCKLEWIT_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", "/nonexistent/wayland-9"}},
       "cannot run on Wayland"},
      {{{"POCKLEWIT_BACKEND", "quartz"}}, "POCKLEWIT_BACKEND is \"quartz\""},
  };
  for (const Case& c : cases) {
    Child run(Command{.argv = ProgramCommand(), .env = c.env, .capture_stderr = true});
    EXPECT_EQ(run.WaitExit(5000), 1);
    EXPECT_NE(run.Stderr().find(c.says), std::string::npos) << run.Stderr();
  }
}

}  // namespace
