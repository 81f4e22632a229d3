// The real program on the real desktops people use, each started headless here: what a person
// sees of it (where its window goes, tick by tick; its pixels and nothing else on the screen; its
// one entry in the desktop's list of windows) and the ways they end it (a press and release, a
// click on the card, the desktop's close, its close key).
//
// Every case runs on every desktop of the table that the suite tests (harness/DesktopTable.cpp),
// with each backend the row names, each case with the desktop started for it; where it cannot
// start here, the case is skipped and says why.

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "Bounce.h"
#include "Desktop.h"
#include "Modes.h"
#include "Servers.h"

// Xlib's after GoogleTest's (through the headers above): its macros would break GoogleTest's.
#include <X11/Xutil.h>

namespace {

using namespace support;

// A desktop of the table and a backend the program runs with there.
struct OnKind {
  const DesktopKind* kind;
  Backend backend;
};
void PrintTo(const OnKind& run, std::ostream* os) { *os << run.kind->name; }

// The desktop, started for the case; skipped where it cannot start here.
class OnDesktop : public testing::Test {
 protected:
  void StartDesktop(const OnKind& run) {
    const DesktopKind& kind = *run.kind;
    backend_ = run.backend;
    if (!RunsNative()) GTEST_SKIP() << "the desktops run the Linux binary only";
    desktop_ = std::make_unique<Desktop>();
    if (std::string why = desktop_->Start(kind); !why.empty())
      GTEST_SKIP() << kind.name << " cannot start here: " << why;
    std::printf("%s on X display %s, primary monitor %dx%d+%d+%d\n", kind.name,
                DisplayString(desktop_->dpy()), desktop_->screen().width, desktop_->screen().height,
                desktop_->screen().x, desktop_->screen().y);
  }
  std::unique_ptr<Desktop> desktop_;
  Backend backend_ = kX11;
};

// The tested desktops that `keep` keeps, each with its backends, as parameters: the X11 ones
// here, where the X server tells where the program's windows are; the native Wayland backend's
// cases, which read where they are off the screen, are in NativeTest.cpp.
template <class F>
std::vector<OnKind> Desktops(F keep) {
  std::vector<OnKind> runs;
  for (const DesktopKind& k : Desktop::Kinds())
    if (k.tested && (k.backends & kX11) && keep(k)) runs.push_back({&k, kX11});
  return runs;
}
auto AllDesktops() {
  return testing::ValuesIn(Desktops([](const DesktopKind&) { return true; }));
}
// A desktop's name as a test name takes it, with the backend where it is not X11.
std::string TestName(const OnKind& run) {
  std::string name = run.kind->name;
  std::replace(name.begin(), name.end(), '-', '_');
  return run.backend == kX11 ? name : name + "_wayland";
}

// A case on each desktop.
class DesktopCase : public OnDesktop, public testing::WithParamInterface<OnKind> {
 protected:
  const DesktopKind& kind() const { return *GetParam().kind; }
  void SetUp() override { StartDesktop(GetParam()); }
};
// A case on each desktop in each of several ways, `P`.
template <class P>
class DesktopCaseWith : public OnDesktop,
                        public testing::WithParamInterface<std::tuple<OnKind, P>> {
 protected:
  const DesktopKind& kind() const { return *std::get<0>(this->GetParam()).kind; }
  const P& way() const { return std::get<1>(this->GetParam()); }
  void SetUp() override { StartDesktop(std::get<0>(this->GetParam())); }
};
// Names a case by its desktop and its way.
template <class P>
std::string WayName(const testing::TestParamInfo<std::tuple<OnKind, P>>& info) {
  return TestName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

// The program, started on the desktop with the case's backend, and killed at the end of the case
// if still running.
class Program {
 public:
  Program(Desktop& desktop, Backend backend, const std::vector<std::string>& args)
      : desktop_(desktop),
        child_(Command{.argv = ProgramCommand(args),
                       .display = DisplayString(desktop.dpy()),
                       .env = desktop.ProgramEnv(backend)}) {}
  ~Program() {
    // No button left held down.
    Button(desktop_.dpy(), 1, false);
    child_ = Child();
  }
  Child& child() { return child_; }

 private:
  Desktop& desktop_;
  Child child_;
};

// Presses the left button on the moving button once the desktop has let it be for a moment and
// it is wholly within the work area, with the server held so that it cannot move meanwhile: a
// panel that the desktop raises after the program's activation may stand over it at the edges.
void PressWhereItIs(Desktop& desktop, Window w) {
  Sleep(300);
  Rect work = desktop.WorkArea();
  Eventually(
      [&] {
        Rect r = desktop.OnScreen(Place(desktop.dpy(), w));
        return r.x >= work.x + 5 && r.y >= work.y + 5 && r.x + r.width + 5 <= work.x + work.width &&
               r.y + r.height + 5 <= work.y + work.height;
      },
      5000, 2);
  PressAtCentre(desktop.dpy(), w, 1);
}

// Whether the screen shows `want` at `r`, screen-relative.
bool ScreenShowsAt(Desktop& desktop, const Rect& r, const Picture& want) {
  auto shot = desktop.Screenshot();
  if (!shot || r.width != want.width || r.height != want.height || r.x < 0 || r.y < 0 ||
      r.x + r.width > shot->width || r.y + r.height > shot->height)
    return false;
  // Each colour exactly, or within a step where the desktop shows the X11 backend's windows at
  // the opacity they take on Xwayland: what is behind shows through at 1 / 255.
  const int step = desktop.kind().dims_xwayland ? 1 : 0;
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) {
      std::uint32_t got = shot->px[size_t(r.y + y) * shot->width + r.x + x];
      std::uint32_t px = want.px[y * want.width + x];
      for (int shift : {0, 8, 16}) {
        int d = int(px >> shift & 0xFF) - int(got >> shift & 0xFF);
        if (std::abs(d) > step) return false;
      }
    }
  return true;
}

// Whether the screen shows `want` where `w` is.
bool ScreenShows(Desktop& desktop, Window w, const Picture& want) {
  return ScreenShowsAt(desktop, desktop.OnScreen(Place(desktop.dpy(), w)), want);
}

// --- Bouncing ----------------------------------------------------------------------------------

class Bounce : public DesktopCase {};

TEST_P(Bounce, StepsTenPxAndTurnsPastEachEdgeOfThePrimaryMonitor) {
  Program run(*desktop_, backend_, {});
  auto found = desktop_->Find(run.child(), 50, 50);
  ASSERT_TRUE(found) << "no 50 x 50 window; " << desktop_->Describe();
  const int max_left = desktop_->screen().width - 50, max_top = desktop_->screen().height - 50;
  Turns x = TurnsFor(desktop_->OnScreen(found->place).x, max_left);
  Turns y = TurnsFor(desktop_->OnScreen(found->place).y, max_top);
  // Sampled until it has turned back at both ends of both axes, and been seen at the turning
  // points it must have (a busy machine may miss a look at one): at 200 px/s each takes at most
  // two crossings of the screen, a missed look one more.
  struct Watch {
    Turns want;
    int last, dir = 0, lowest, highest;
    bool turned_low = false, turned_high = false;
    void See(int v) {
      if (v != last) {
        int d = v > last ? 1 : -1;
        if (dir && d != dir) (dir < 0 ? turned_low : turned_high) = true;
        dir = d, last = v;
      }
      lowest = std::min(lowest, v), highest = std::max(highest, v);
    }
    bool Done() const {
      return turned_low && turned_high && lowest == want.low && highest == want.high;
    }
  };
  Rect start = desktop_->OnScreen(found->place);
  Watch wx{x, start.x, 0, start.x, start.x}, wy{y, start.y, 0, start.y, start.y};
  std::vector<Rect> path;
  int wrong_size = 0;
  std::optional<Rect> odd_size;
  auto until = Clock::now() + milliseconds(3 * 1000 * std::max(max_left, max_top) / 200 + 4000);
  while (!(wx.Done() && wy.Done()) && Clock::now() < until) {
    Rect r = desktop_->OnScreen(Place(desktop_->dpy(), found->window));
    if (r.width != 50 || r.height != 50) wrong_size++, odd_size = r;
    path.push_back(r);
    wx.See(r.x), wy.See(r.y);
    Sleep(2);
  }
  EXPECT_EQ(wrong_size, 0) << "resized to " << odd_size->width << " x " << odd_size->height;
  ExpectBounceOnDesktop("x", path, &Rect::x, max_left);
  ExpectBounceOnDesktop("y", path, &Rect::y, max_top);
}

TEST_P(Bounce, ShowsTheRaisedButton) {
  Program run(*desktop_, backend_, {});
  auto found = desktop_->Find(run.child(), 50, 50);
  ASSERT_TRUE(found) << "no 50 x 50 window; " << desktop_->Describe();
  EXPECT_TRUE(Shows(desktop_->dpy(), found->window, LoadBmp("ButtonUp.bmp")));
}

// A press stops it and shows it pressed; the release ends the program one second later.
TEST_P(Bounce, PressStopsItReleaseEndsItOneSecondLater) {
  Program run(*desktop_, backend_, {});
  auto found = desktop_->Find(run.child(), 50, 50);
  ASSERT_TRUE(found) << "no 50 x 50 window; " << desktop_->Describe();
  Display* dpy = desktop_->dpy();
  PressWhereItIs(*desktop_, found->window);
  EXPECT_TRUE(Shows(desktop_->dpy(), found->window, LoadBmp("ButtonDown.bmp")));
  Rect held = Place(desktop_->dpy(), found->window);
  Sleep(300);
  Rect later = Place(desktop_->dpy(), found->window);
  EXPECT_TRUE(held.x == later.x && held.y == later.y) << "moved on while held";
  const Picture raised = LoadBmp("ButtonUp.bmp");
  Button(dpy, 1, false);
  auto released = Clock::now();
  // On the screen too, before the program ends: a compositing manager shows the window from the
  // pixels it fetched of it (compiz was seen to keep the pressed picture).
  if (kind().can_screenshot()) {
    EXPECT_TRUE(Eventually([&] { return ScreenShows(*desktop_, found->window, raised); }, 800, 20))
        << "the screen does not show the raised button after the release";
  }
  EXPECT_TRUE(Shows(desktop_->dpy(), found->window, raised));
  EXPECT_EQ(run.child().WaitExit(4000), 0);
  auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - released).count();
  EXPECT_GE(took, 950);
  EXPECT_LE(took, 2500);
}

INSTANTIATE_TEST_SUITE_P(On, Bounce, AllDesktops(),
                         [](const auto& info) { return TestName(info.param); });

// --- The about card ------------------------------------------------------------------------------

class Card : public DesktopCase {};

TEST_P(Card, StandsAt200By107ShowingTheCardAndAClickEndsIt) {
  Program run(*desktop_, backend_, {"-c"});
  auto found = desktop_->Find(run.child(), 250, 200);
  ASSERT_TRUE(found) << "no 250 x 200 window; " << desktop_->Describe();
  // The desktop may move a window a moment after it appears: look again later.
  Sleep(500);
  Rect r = desktop_->OnScreen(Place(desktop_->dpy(), found->window));
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 107);
  EXPECT_EQ(r.width, 250);
  EXPECT_EQ(r.height, 200);
  EXPECT_TRUE(Shows(desktop_->dpy(), found->window, LoadBmp("AboutCard.bmp")));
  Rect at = Place(desktop_->dpy(), found->window);
  MoveTo(desktop_->dpy(), at.x + 125, at.y + 100);
  Button(desktop_->dpy(), 1, true);
  Button(desktop_->dpy(), 1, false);
  EXPECT_EQ(run.child().WaitExit(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(On, Card, AllDesktops(),
                         [](const auto& info) { return TestName(info.param); });

// What the primary monitor shows once it has not changed for a moment (a compositor starts
// painting, and repaints where a window went, in its own time), or the last look within 5 s;
// nothing if it cannot be read.
std::optional<Picture> Settled(Desktop& desktop) {
  auto shot = desktop.Screenshot();
  for (auto until = Clock::now() + milliseconds(5000), still = Clock::now();
       shot && Clock::now() - still < milliseconds(300) && Clock::now() < until;) {
    Sleep(50);
    auto now = desktop.Screenshot();
    if (!now) return now;
    if (now->px != shot->px) shot = now, still = Clock::now();
  }
  return shot;
}

// Nothing of the program on the screen but its one window: no frame, shadow, tile or stray pixel
// of another window of its own. Panels may change (a new task bar entry). The button is held
// down to keep it still.
class Screen : public DesktopCaseWith<Mode> {
 protected:
  void SetUp() override {
    if (!kind().can_screenshot()) GTEST_SKIP() << "no screenshot of this compositor's output here";
    DesktopCaseWith::SetUp();
  }
};

// The largest difference of a channel between two pixels.
int Off(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
  return most;
}

// Whether two pixels differ as a person can tell: a compositor repainting its background where a
// window passed may come back a shade off.
bool Differs(std::uint32_t a, std::uint32_t b) { return Off(a, b) > 8; }

TEST_P(Screen, ShowsItsWindowAndNothingElseOfIt) {
  const Mode& mode = way();
  // The picture's pixels exactly, or each colour within a step where the desktop shows the X11
  // backend's windows at the opacity they take on Xwayland.
  const int step = kind().dims_xwayland ? 1 : 0;
  auto Off = [&](std::uint32_t got, std::uint32_t want) {
    for (int shift : {0, 8, 16}) {
      int d = int(want >> shift & 0xFF) - int(got >> shift & 0xFF);
      if (std::abs(d) > step) return true;
    }
    return false;
  };
  auto before = Settled(*desktop_);
  ASSERT_TRUE(before) << "no screenshot";
  Program run(*desktop_, backend_, mode.args);
  auto found = desktop_->Find(run.child(), mode.width, mode.height);
  ASSERT_TRUE(found) << "no " << mode.width << " x " << mode.height << " window; "
                     << desktop_->Describe();
  if (mode.args.empty()) PressWhereItIs(*desktop_, found->window);
  const Picture want = LoadBmp(mode.picture);
  ASSERT_TRUE(Shows(desktop_->dpy(), found->window, want));
  Rect work = desktop_->WorkArea();
  // What differs from the picture on the window, and from the screen before outside it.
  struct Diff {
    int wrong = 0, changed = 0;
    Rect box{1 << 30, 1 << 30, -1, -1};  // corners of what changed
  };
  // Where the window is now: a desktop may still move it about.
  Rect win;
  auto compare = [&](const Picture& after) {
    Diff d;
    win = desktop_->OnScreen(Place(desktop_->dpy(), found->window));
    if (win.x < 0 || win.y < 0 || win.x + win.width > after.width ||
        win.y + win.height > after.height) {
      d.wrong = win.width * win.height;  // none of it where it can be seen whole
      return d;
    }
    for (int y = 0; y < after.height; y++)
      for (int x = 0; x < after.width; x++) {
        size_t i = size_t(y) * after.width + x;
        if (x >= win.x && x < win.x + win.width && y >= win.y && y < win.y + win.height) {
          d.wrong += Off(after.px[i], want.px[(y - win.y) * want.width + (x - win.x)]);
        } else if (x >= work.x && x < work.x + work.width && y >= work.y &&
                   y < work.y + work.height && Differs(after.px[i], before->px[i])) {
          d.changed++;
          d.box = {std::min(d.box.x, x), std::min(d.box.y, y), std::max(d.box.width, x),
                   std::max(d.box.height, y)};
        }
      }
    return d;
  };
  // The screen shows the window a moment after the window has its pixels; what is left is what a
  // person sees once the screen has settled (a compositor may lag behind a window that moved, and
  // draws what it adds, a shadow or a frame, in its own time: once it manages the application
  // window, a moment after our window shows). Settled: the same for 300 ms.
  std::optional<Picture> last;
  Diff d;
  int same = 0;
  for (auto until = Clock::now() + milliseconds(3000); Clock::now() < until; Sleep(100)) {
    auto now = desktop_->Screenshot();
    ASSERT_TRUE(now && now->width == before->width && now->height == before->height)
        << "no screenshot of the same size";
    same = last && last->px == now->px ? same + 1 : 0;
    last = now, d = compare(*now);
    if (!d.wrong && same >= 3) break;
  }
  EXPECT_EQ(d.wrong, 0) << "pixels of the window on the screen differ from its picture, or it is "
                           "not wholly on the primary monitor: "
                        << win.width << "x" << win.height << "+" << win.x << "+" << win.y;
  EXPECT_EQ(d.changed, 0) << "pixels changed outside the window, within " << d.box.x << ","
                          << d.box.y << " .. " << d.box.width << "," << d.box.height;
}

INSTANTIATE_TEST_SUITE_P(
    On, Screen,
    testing::Combine(AllDesktops(),
                     testing::Values(kCard, Mode{"HeldButton", {}, 50, 50, "ButtonDown.bmp", {}})),
    WayName<Mode>);

// Nothing of the program in the desktop's pager, which draws the windows of each workspace: the
// card stays clear of the panels, and so the pager must look as it did before.
class Pager : public DesktopCase {};

TEST_P(Pager, ShowsNothingOfIt) {
  const Rect pager = *kind().pager;
  // A panel maps before it paints, its pager later still on a busy machine: until then the
  // pager's place is of one colour. Before the program, the pager drawn and still.
  auto drawn = [&](const Picture& p) {
    for (int y = pager.y; y < pager.y + pager.height; y++)
      for (int x = pager.x; x < pager.x + pager.width; x++)
        if (p.px[size_t(y) * p.width + x] != p.px[size_t(pager.y) * p.width + pager.x]) return true;
    return false;
  };
  std::optional<Picture> before;
  Eventually([&] { return (before = Settled(*desktop_)) && drawn(*before); }, 20000, 100);
  ASSERT_TRUE(before) << "no screenshot";
  ASSERT_TRUE(drawn(*before)) << "the pager was never drawn";
  Program run(*desktop_, backend_, kCard.args);
  auto found = desktop_->Find(run.child(), kCard.width, kCard.height);
  ASSERT_TRUE(found) << "no " << kCard.width << " x " << kCard.height << " window; "
                     << desktop_->Describe();
  ASSERT_TRUE(Shows(desktop_->dpy(), found->window, LoadBmp(kCard.picture)));
  Sleep(500);  // the pager follows the list of windows
  auto after = Settled(*desktop_);
  ASSERT_TRUE(after && after->width == before->width) << "no screenshot of the same size";
  int changed = 0, first_x = -1, first_y = -1;
  for (int y = pager.y; y < pager.y + pager.height; y++)
    for (int x = pager.x; x < pager.x + pager.width; x++) {
      size_t i = size_t(y) * after->width + x;
      if (Differs(after->px[i], before->px[i]) && !changed++) first_x = x, first_y = y;
    }
  EXPECT_EQ(changed, 0) << "pixels changed in the pager, the first at " << first_x << ","
                        << first_y;
}

INSTANTIATE_TEST_SUITE_P(On, Pager,
                         testing::ValuesIn(Desktops([](const auto& k) { return !!k.pager; })),
                         [](const auto& info) { return TestName(info.param); });

// Nothing of the program in GNOME Shell's overview but its entry in the dash: the overview draws
// each window of the active workspace, with the application's icon over it, and must show that
// workspace as it did before. The card stays still; unmanaged windows are not drawn there.
class Overview : public DesktopCase {
 protected:
  void SetUp() override {
    if (!kind().can_screenshot()) GTEST_SKIP() << "no screenshot of this compositor's output here";
    DesktopCase::SetUp();
  }
};

TEST_P(Overview, ShowsNothingOfItButItsDashEntry) {
  const Rect workspace = *kind().overview;
  ASSERT_EQ(desktop_->ShowOverview(true), "");
  auto before = Settled(*desktop_);
  ASSERT_TRUE(before) << "no screenshot";
  ASSERT_EQ(desktop_->ShowOverview(false), "");
  Program run(*desktop_, backend_, kCard.args);
  auto found = desktop_->Find(run.child(), kCard.width, kCard.height);
  ASSERT_TRUE(found) << "no " << kCard.width << " x " << kCard.height << " window; "
                     << desktop_->Describe();
  ASSERT_TRUE(Eventually([&] { return !desktop_->ListedProgramWindows().empty(); }, 5000))
      << "no window of the program in the list of windows";
  ASSERT_EQ(desktop_->ShowOverview(true), "");
  auto after = Settled(*desktop_);
  ASSERT_TRUE(after && after->width == before->width) << "no screenshot of the same size";
  int changed = 0, first_x = -1, first_y = -1, dash = 0;
  for (int y = 0; y < after->height; y++)
    for (int x = 0; x < after->width; x++) {
      size_t i = size_t(y) * after->width + x;
      if (!Differs(after->px[i], before->px[i])) continue;
      if (x >= workspace.x && x < workspace.x + workspace.width && y >= workspace.y &&
          y < workspace.y + workspace.height) {
        if (!changed++) first_x = x, first_y = y;
      } else if (y >= workspace.y + workspace.height) {
        dash++;
      }
    }
  EXPECT_EQ(changed, 0) << "pixels changed in the overview's workspace, the first at " << first_x
                        << "," << first_y;
  EXPECT_GT(dash, 0) << "no entry of the program in the dash below the workspace";
}

INSTANTIATE_TEST_SUITE_P(On, Overview,
                         testing::ValuesIn(Desktops([](const auto& k) { return !!k.overview; })),
                         [](const auto& info) { return TestName(info.param); });

// --- The task bar, as a person sees it -----------------------------------------------------------

// A window of the test's own that the desktop manages and lists as it lists any ordinary window,
// with an icon all of one colour: where the panel shows it, the panel draws an entry's icon, and
// at that size.
constexpr std::uint32_t kIconColour = 0xFF00FF;
class OrdinaryWindow {
 public:
  // At `at`, root-relative.
  OrdinaryWindow(Display* dpy, Rect at) : dpy_(dpy) {
    w_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), at.x, at.y, 120, 80, 0, 0, 0x404040);
    XStoreName(dpy, w_, "Ordinary");
    XSizeHints place{};  // where it is put: some managers place a window by their own rules
    place.flags = USPosition;
    place.x = at.x, place.y = at.y;
    XSetWMNormalHints(dpy, w_, &place);
    const char name[] = "Ordinary";
    XChangeProperty(dpy, w_, XInternAtom(dpy, "_NET_WM_NAME", False),
                    XInternAtom(dpy, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
    std::vector<long> icon;
    for (long side : {16, 32, 48}) {
      icon.insert(icon.end(), {side, side});
      icon.insert(icon.end(), side * side, long(0xFF000000u | kIconColour));
    }
    XChangeProperty(dpy, w_, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                    int(icon.size()));
    XMapWindow(dpy, w_);
    XSync(dpy, False);
  }
  ~OrdinaryWindow() {
    XDestroyWindow(dpy_, w_);
    XSync(dpy_, False);
  }
  Window window() const { return w_; }

 private:
  Display* dpy_;
  Window w_;
};

// The mean colours of `p`'s part at `at` (`side` x `side`), in a grid of kCells x kCells: what a
// picture looks like whatever filter a panel scales it with.
constexpr int kCells = 4;
std::array<std::uint32_t, kCells * kCells> Cells(const Picture& p, int left, int top, int side) {
  std::array<std::uint32_t, kCells * kCells> cells;
  for (int j = 0; j < kCells; j++)
    for (int i = 0; i < kCells; i++) {
      unsigned sum[3] = {}, n = 0;
      for (int y = top + j * side / kCells; y < top + (j + 1) * side / kCells; y++)
        for (int x = left + i * side / kCells; x < left + (i + 1) * side / kCells; x++, n++)
          for (int c = 0; c < 3; c++)
            sum[c] += p.px[size_t(y) * p.width + x] >> (16 - 8 * c) & 0xFF;
      n = std::max(n, 1u);
      cells[j * kCells + i] = (sum[0] / n) << 16 | (sum[1] / n) << 8 | (sum[2] / n);
    }
  return cells;
}

// Where a picture shows on the screen, and how far off: the mean of Off over its cells.
struct Seen {
  int x, y;
  double off;
};

// The cells that the panel draws over on an icon: the cells of the square `r` where its
// colour does not show.
using Mask = std::array<bool, kCells * kCells>;
Mask DrawnOver(const Picture& shot, const Rect& r, std::uint32_t colour) {
  Mask over;
  const auto cells = Cells(shot, r.x, r.y, std::min(r.width, r.height));
  for (size_t k = 0; k < cells.size(); k++) over[k] = Off(cells[k], colour) > 24;
  return over;
}

// The places in the rows from `top` to `bottom` (of their top-left corners) where `icon` shows at
// `side` x `side` within `most`, in the cells not drawn `over`, each the best of those that
// overlap; outside `skip`. `best` becomes the least off it is anywhere there, if less.
std::vector<Seen> Places(const Picture& shot, const Picture& icon, int side, const Mask& over,
                         int top, int bottom, double most, const Rect& skip, double& best) {
  const auto want = Cells(icon, 0, 0, icon.width);
  std::vector<Seen> seen;
  for (int y = std::max(0, top); y <= std::min(bottom, shot.height - side); y++)
    for (int x = 0; x + side <= shot.width; x++) {
      if (x + side > skip.x && x < skip.x + skip.width && y + side > skip.y &&
          y < skip.y + skip.height)
        continue;
      const auto got = Cells(shot, x, y, side);
      double off = 0;
      int n = 0;
      for (size_t k = 0; k < got.size(); k++)
        if (!over[k]) off += Off(got[k], want[k]), n++;
      off /= std::max(n, 1);
      best = std::min(best, off);
      if (off > most) continue;
      auto near = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
        return std::abs(s.x - x) < side && std::abs(s.y - y) < side;
      });
      if (near == seen.end())
        seen.push_back({x, y, off});
      else if (off < near->off)
        *near = {x, y, off};
    }
  return seen;
}

// The squares of one colour on the shot, outside `skip`, at least 8 pixels a side, as a panel
// (or a window manager's title) draws the icon of that colour.
std::vector<Rect> Squares(const Picture& shot, std::uint32_t colour, const Rect& skip) {
  std::vector<char> of(shot.px.size());
  for (int y = 0; y < shot.height; y++)
    for (int x = 0; x < shot.width; x++)
      of[size_t(y) * shot.width + x] =
          !(x >= skip.x && x < skip.x + skip.width && y >= skip.y && y < skip.y + skip.height) &&
          Off(shot.px[size_t(y) * shot.width + x], colour) <= 24;
  std::vector<Rect> squares;
  for (size_t start = 0; start < of.size(); start++) {
    if (of[start] != 1) continue;
    int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
    std::vector<size_t> todo = {start};
    of[start] = 2;
    while (!todo.empty()) {
      size_t i = todo.back();
      todo.pop_back();
      int x = int(i % shot.width), y = int(i / shot.width);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        int u = x + dx, v = y + dy;
        if (u < 0 || v < 0 || u >= shot.width || v >= shot.height) continue;
        size_t k = size_t(v) * shot.width + u;
        if (of[k] == 1) of[k] = 2, todo.push_back(k);
      }
    }
    Rect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    if (r.width >= 8 && std::abs(r.width - r.height) <= 2) squares.push_back(r);
  }
  return squares;
}

// How far the program's icon may be off where the panel draws it, cell by cell: a panel scales
// it by a filter of its own, and may draw over its edge (GNOME Shell's dot for a running
// application). A missing or another icon is off by far more.
constexpr double kIconOff = 40;

// The panel as a person sees it: beside the entry of an ordinary window of the test's own, one
// entry for the program, with the program's icon, at the size and in the row the panel draws
// the ordinary window's icon. GNOME Shell's is the dash of its overview.
class TaskBar : public DesktopCase {};

TEST_P(TaskBar, ShowsOneEntryWithTheProgramsIconBesideAnOrdinaryWindows) {
  const Rect& screen = desktop_->screen();
  OrdinaryWindow ordinary(desktop_->dpy(), {screen.x + 60, screen.y + 60});
  ASSERT_TRUE(Managed(desktop_->dpy(), ordinary.window())) << "the ordinary window is not managed";
  Program run(*desktop_, backend_, kCard.args);
  const bool root = kind().screenshot == &Desktop::RootScreenshot;
  // Where the card is on the shot: natively a surface that the X server knows nothing of, where
  // the screen shows it.
  std::optional<Rect> card;
  if (backend_ == kWayland) {
    if (Eventually([&] { return ScreenShowsAt(*desktop_, *kCard.place, LoadBmp(kCard.picture)); },
                   15000))
      card = kCard.place;
  } else if (auto found = desktop_->Find(run.child(), kCard.width, kCard.height)) {
    card = root ? found->place : desktop_->OnScreen(found->place);
  }
  ASSERT_TRUE(card) << "no " << kCard.width << " x " << kCard.height << " card; "
                    << desktop_->Describe();
  if (kind().overview) {
    ASSERT_EQ(desktop_->ShowOverview(true), "");
  }
  const Picture icon = LoadIcon();
  // The whole X screen where it can be read: a panel may span the monitors (tint2).
  Display* dpy = desktop_->dpy();
  auto look = [&] {
    return root ? Read(dpy, desktop_->root(),
                       {0, 0, DisplayWidth(dpy, DefaultScreen(dpy)),
                        DisplayHeight(dpy, DefaultScreen(dpy))})
                : desktop_->Screenshot();
  };
  // Where the panel draws the ordinary window's icon: one of the squares of its colour (its
  // frame's title may show it too). The program's icon there, in its row.
  std::vector<Rect> squares;
  std::vector<Seen> entries;
  double best = 255;
  auto shows = [&] {
    auto shot = look();
    if (!shot) return false;
    squares = Squares(*shot, kIconColour, *card);
    entries.clear();
    best = 255;
    for (const Rect& r : squares) {
      const int side = std::min(r.width, r.height);
      // Within a pixel of the same row: a panel may centre a smaller icon a pixel off.
      const Mask over = DrawnOver(*shot, r, kIconColour);
      for (const Seen& s : Places(*shot, icon, side, over, r.y - 1, r.y + 1, kIconOff, *card, best))
        if (std::none_of(entries.begin(), entries.end(), [&](const Seen& e) {
              return std::abs(e.x - s.x) < r.width && std::abs(e.y - s.y) < r.height;
            }))
          entries.push_back(s);
    }
    return entries.size() == 1;
  };
  EXPECT_TRUE(Eventually(shows, 10000, 100))
      << "the ordinary window's icon shows " << squares.size()
      << " times; the program's icon in their rows at " << entries.size()
      << " places, the nearest off by " << best;
}

// Natively too where the program runs so there, its entry's icon that of its desktop file.
INSTANTIATE_TEST_SUITE_P(On, TaskBar, testing::ValuesIn([] {
                           auto runs = Desktops([](const DesktopKind& k) {
                             return k.has_panel && k.can_screenshot();
                           });
                           for (size_t i = runs.size(); i-- > 0;)
                             if (runs[i].kind->layer_shell)
                               runs.push_back({runs[i].kind, kWayland});
                           return runs;
                         }()),
                         [](const auto& info) { return TestName(info.param); });

// --- The desktop's list of windows ------------------------------------------------------------

class TaskList : public DesktopCaseWith<Mode> {};

TEST_P(TaskList, HasOneEntryPocklewit) {
  if (!desktop_->HasClientList()) GTEST_SKIP() << "this desktop keeps no list of windows";
  Program run(*desktop_, backend_, way().args);
  ASSERT_TRUE(desktop_->Appeared(run.child())) << "no window of the program";
  Sleep(300);  // the list follows the map
  if (kind().own_list) {
    EXPECT_EQ(desktop_->OwnList(), std::vector<std::string>{"Pocklewit"});
    return;
  }
  auto listed = desktop_->ListedProgramWindows();
  ASSERT_EQ(listed.size(), 1u);
  Window w = listed[0];
  EXPECT_EQ(desktop_->Text(w, "_NET_WM_NAME", "UTF8_STRING"), "Pocklewit");
  auto state = desktop_->Property(w, "_NET_WM_STATE", XA_ATOM).value_or(std::vector<long>{});
  long skip = long(XInternAtom(desktop_->dpy(), "_NET_WM_STATE_SKIP_TASKBAR", False));
  EXPECT_EQ(std::count(state.begin(), state.end(), skip), 0) << "marked skip-taskbar";
  auto icon = desktop_->Property(w, "_NET_WM_ICON", XA_CARDINAL);
  EXPECT_TRUE(icon && icon->size() > 2) << "no icon";
}

INSTANTIATE_TEST_SUITE_P(On, TaskList,
                         testing::Combine(AllDesktops(), testing::Values(kButton, kCard)),
                         WayName<Mode>);

// --- Closing ------------------------------------------------------------------------------------

enum class How { kDesktopClose, kCloseKey };
struct Closing {
  const char* name;
  How how;
  std::vector<std::string> args;
};
void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class Close : public DesktopCaseWith<Closing> {
 protected:
  void SetUp() override {
    if (way().how == How::kCloseKey && kind().close_keys.empty())
      GTEST_SKIP()
          << "no close key that XTest reaches: a Wayland compositor's bindings are its own";
    DesktopCaseWith::SetUp();
  }
};

TEST_P(Close, EndsItWithZero) {
  const Closing& c = way();
  if (c.how == How::kDesktopClose && !desktop_->HasCloseCommand())
    GTEST_SKIP() << "this desktop takes no close request from outside";
  Program run(*desktop_, backend_, c.args);
  ASSERT_TRUE(desktop_->Appeared(run.child())) << "no window of the program";
  if (c.how == How::kDesktopClose) {
    // The desktop lists the window a moment after it appears.
    bool sent = false;
    for (auto until = Clock::now() + milliseconds(3000); !sent && Clock::now() < until; Sleep(20))
      sent = desktop_->Close();
    ASSERT_TRUE(sent) << "nothing of the program to close";
  } else {
    // The close key (Alt+F4) goes to the window the manager focused when it mapped it.
    auto until = Clock::now() + milliseconds(3000);
    Display* dpy = desktop_->dpy();
    auto focused = [&] {
      auto active = desktop_->Property(desktop_->root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
      auto listed = desktop_->ListedProgramWindows();
      // (xfwm4 gives a second value: 0.)
      return active && !active->empty() && !listed.empty() && Window((*active)[0]) == listed[0];
    };
    while (!focused() && Clock::now() < until) Sleep(20);
    EXPECT_TRUE(focused()) << "the program's listed window never took the focus";
    const std::vector<KeySym>& keys = kind().close_keys;
    auto press = [&] {
      for (KeySym k : keys) Key(dpy, k, true);
      for (auto k = keys.rbegin(); k != keys.rend(); ++k) Key(dpy, *k, false);
    };
    press();
    // A desktop that binds its keys late takes them only once it has: pressed again, as a person
    // would, until the program ends. (Nothing else can tell: a grab of ours made to learn
    // whether the keys are bound would take them from the desktop binding them meanwhile.)
    if (kind().binds_keys_late)
      for (int tries = 1; tries < 10 && !run.child().WaitExit(1000); tries++) press();
  }
  EXPECT_EQ(run.child().WaitExit(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    On, Close,
    testing::Combine(AllDesktops(),
                     testing::Values(Closing{"DesktopCloseButton", How::kDesktopClose, {}},
                                     Closing{"DesktopCloseCard", How::kDesktopClose, {"-c"}},
                                     Closing{"CloseKeyButton", How::kCloseKey, {}},
                                     Closing{"CloseKeyCard", How::kCloseKey, {"-c"}})),
    WayName<Closing>);

}  // namespace
