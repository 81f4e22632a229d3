// The real program on the real desktops people use, each started headless here: what a person
// sees of it (where its window goes, tick by tick; its pixels and nothing else on the screen; its
// one entry in the desktop's list of windows) and the ways they end it (a press and release, a
// click on the card, the desktop's close, Alt+F4).
//
// One run of this binary is one desktop, named by POCKLEWIT_DESKTOP and started once for all its
// cases; where it cannot start here, the run exits with 77 (skipped) and says why.

#include "Desktop.h"

namespace {

using namespace desktops;

Desktop* desktop = nullptr;

// The program, started on the desktop, and killed at the end of the case if still running.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    auto argv = ProgramCommand();
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = Child(argv, DisplayString(desktop->dpy()), false);
  }
  ~Program() {
    // No button left held down for the next case.
    XTestFakeButtonEvent(desktop->dpy(), 1, False, CurrentTime);
    XSync(desktop->dpy(), False);
    child_ = Child();
    // The next case must find only its own windows.
    for (auto until = Clock::now() + milliseconds(5000);
         !desktop->ProgramWindows().empty() && Clock::now() < until;)
      Sleep(10);
  }
  Child& child() { return child_; }

 private:
  Child child_;
};

// Place relative to the primary monitor, the program's screen.
Rect OnScreen(Rect r) {
  r.x -= desktop->screen().x;
  r.y -= desktop->screen().y;
  return r;
}

// Where the moving button turns on one axis: the first place at or past each edge that keeps
// the start's remainder modulo 10.
struct Turns {
  int low, high;
};
Turns TurnsFor(int start, int max) {
  int rem = ((start % 10) + 10) % 10;
  int low = rem == 0 ? 0 : rem - 10;
  int high = max + ((rem - max % 10) % 10 + 10) % 10;
  return {low, high};
}

// Checks one axis of a sampled path: the coordinate moves in steps of 10 px (a busy machine may
// let two ticks pass between looks, but never less than 10 px nor an odd amount, which is what a
// desktop clamping or re-placing the window gives), keeps the start's remainder, and reaches
// both turning points, past the edges.
void ExpectAxis(const char* axis, const std::vector<Rect>& path, int Rect::*coord, int max) {
  SCOPED_TRACE(std::string("axis ") + axis);
  Turns turns = TurnsFor(path.front().*coord, max);
  int lowest = path.front().*coord, highest = lowest, steps = 0, tens = 0, odd = 0;
  std::string first_odd;
  for (size_t i = 1; i < path.size(); i++) {
    int was = path[i - 1].*coord, now = path[i].*coord;
    lowest = std::min(lowest, now), highest = std::max(highest, now);
    if (now == was) continue;
    steps++;
    tens += std::abs(now - was) == 10;
    if ((now - was) % 10 != 0 && !odd++)
      first_odd = std::to_string(was) + " -> " + std::to_string(now);
  }
  EXPECT_EQ(odd, 0) << "steps that are not multiples of 10 px, first " << first_odd;
  EXPECT_GE(tens * 4, steps * 3) << "only " << tens << " of " << steps << " steps were 10 px";
  EXPECT_EQ(lowest, turns.low) << "the turn at the low edge";
  EXPECT_EQ(highest, turns.high) << "the turn at the high edge";
}

const Picture& Pic(const char* name) {
  static std::map<std::string, Picture> loaded;
  auto it = loaded.find(name);
  if (it == loaded.end()) it = loaded.emplace(name, LoadBmp(name)).first;
  return it->second;
}

// Presses the left button on the moving button once the desktop has let it be for a moment and
// it is wholly on the screen, with the server held so that it cannot move meanwhile.
void PressWhereItIs(Window w) {
  Display* dpy = desktop->dpy();
  Sleep(300);
  for (auto until = Clock::now() + milliseconds(5000); Clock::now() < until; Sleep(2)) {
    Rect r = OnScreen(desktop->Place(w));
    if (r.x >= 5 && r.y >= 5 && r.x + 55 <= desktop->screen().width &&
        r.y + 55 <= desktop->screen().height)
      break;
  }
  XGrabServer(dpy);
  Rect at = desktop->Place(w);
  XTestFakeMotionEvent(dpy, -1, at.x + at.width / 2, at.y + at.height / 2, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XUngrabServer(dpy);
  XSync(dpy, False);
}

// --- Bouncing ----------------------------------------------------------------------------------

TEST(Bounce, StepsTenPxAndTurnsPastEachEdgeOfThePrimaryMonitor) {
  Program run({});
  auto found = desktop->Find(run.child(), 50, 50);
  ASSERT_TRUE(found) << "no 50 x 50 window; " << desktop->Describe();
  const int max_left = desktop->screen().width - 50, max_top = desktop->screen().height - 50;
  Turns x = TurnsFor(OnScreen(found->place).x, max_left);
  Turns y = TurnsFor(OnScreen(found->place).y, max_top);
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
  Rect start = OnScreen(found->place);
  Watch wx{x, start.x, 0, start.x, start.x}, wy{y, start.y, 0, start.y, start.y};
  std::vector<Rect> path;
  int wrong_size = 0;
  std::optional<Rect> odd_size;
  auto until = Clock::now() + milliseconds(3 * 1000 * std::max(max_left, max_top) / 200 + 4000);
  while (!(wx.Done() && wy.Done()) && Clock::now() < until) {
    Rect r = OnScreen(desktop->Place(found->window));
    if (r.width != 50 || r.height != 50) wrong_size++, odd_size = r;
    path.push_back(r);
    wx.See(r.x), wy.See(r.y);
    Sleep(2);
  }
  EXPECT_EQ(wrong_size, 0) << "resized to " << odd_size->width << " x " << odd_size->height;
  ExpectAxis("x", path, &Rect::x, max_left);
  ExpectAxis("y", path, &Rect::y, max_top);
}

TEST(Bounce, ShowsTheRaisedButton) {
  Program run({});
  auto found = desktop->Find(run.child(), 50, 50);
  ASSERT_TRUE(found) << "no 50 x 50 window; " << desktop->Describe();
  EXPECT_TRUE(desktop->Shows(found->window, Pic("ButtonUp.bmp")));
}

// A press stops it and shows it pressed; the release ends the program one second later.
TEST(Bounce, PressStopsItReleaseEndsItOneSecondLater) {
  Program run({});
  auto found = desktop->Find(run.child(), 50, 50);
  ASSERT_TRUE(found) << "no 50 x 50 window; " << desktop->Describe();
  Display* dpy = desktop->dpy();
  PressWhereItIs(found->window);
  EXPECT_TRUE(desktop->Shows(found->window, Pic("ButtonDown.bmp")));
  Rect held = desktop->Place(found->window);
  Sleep(300);
  Rect later = desktop->Place(found->window);
  EXPECT_TRUE(held.x == later.x && held.y == later.y) << "moved on while held";
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XSync(dpy, False);
  auto released = Clock::now();
  EXPECT_TRUE(desktop->Shows(found->window, Pic("ButtonUp.bmp")));
  EXPECT_EQ(run.child().WaitExit(4000), 0);
  auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - released).count();
  EXPECT_GE(took, 950);
  EXPECT_LE(took, 2500);
}

// --- The about card ------------------------------------------------------------------------------

TEST(Card, StandsAt200By107ShowingTheCardAndAClickEndsIt) {
  Program run({"-c"});
  auto found = desktop->Find(run.child(), 250, 200);
  ASSERT_TRUE(found) << "no 250 x 200 window; " << desktop->Describe();
  // The desktop may move a window a moment after it appears: look again later.
  Sleep(500);
  Rect r = OnScreen(desktop->Place(found->window));
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 107);
  EXPECT_EQ(r.width, 250);
  EXPECT_EQ(r.height, 200);
  EXPECT_TRUE(desktop->Shows(found->window, Pic("AboutCard.bmp")));
  Rect at = desktop->Place(found->window);
  XTestFakeMotionEvent(desktop->dpy(), -1, at.x + 125, at.y + 100, CurrentTime);
  XTestFakeButtonEvent(desktop->dpy(), 1, True, CurrentTime);
  XTestFakeButtonEvent(desktop->dpy(), 1, False, CurrentTime);
  XSync(desktop->dpy(), False);
  EXPECT_EQ(run.child().WaitExit(3000), 0);
}

// Nothing of the program on the screen but its one window: no frame, shadow, tile or stray pixel
// of another window of its own. Panels may change (a new task bar entry). The button is held
// down to keep it still.
struct Shown {
  const char* name;
  std::vector<std::string> args;
  int width, height;
  const char* picture;
};
void PrintTo(const Shown& m, std::ostream* os) { *os << m.name; }

class Screen : public testing::TestWithParam<Shown> {};

// Whether two pixels differ as a person can tell: a compositor repainting its background where a
// window passed may come back a shade off.
bool Differs(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8) return true;
  return false;
}

TEST_P(Screen, ShowsItsWindowAndNothingElseOfIt) {
  const Shown& mode = GetParam();
  if (!desktop->CanScreenshot()) GTEST_SKIP() << "no screenshot of this compositor's output here";
  // The screen before, once it has settled: a compositor starts painting, and repaints where a
  // window went, in its own time.
  auto before = desktop->Screenshot();
  ASSERT_TRUE(before) << "no screenshot";
  for (auto until = Clock::now() + milliseconds(5000), still = Clock::now();
       Clock::now() - still < milliseconds(300) && Clock::now() < until;) {
    Sleep(50);
    auto now = desktop->Screenshot();
    ASSERT_TRUE(now) << "no screenshot";
    if (now->px != before->px) before = now, still = Clock::now();
  }
  Program run(mode.args);
  auto found = desktop->Find(run.child(), mode.width, mode.height);
  ASSERT_TRUE(found) << "no " << mode.width << " x " << mode.height << " window; "
                     << desktop->Describe();
  if (mode.args.empty()) PressWhereItIs(found->window);
  const Picture& want = Pic(mode.picture);
  ASSERT_TRUE(desktop->Shows(found->window, want));
  Rect work = desktop->WorkArea();
  // What differs from the picture on the window, and from the screen before outside it.
  struct Diff {
    int wrong = 0, changed = 0;
    Rect box{1 << 30, 1 << 30, -1, -1};  // corners of what changed
  };
  // Where the window is now: a desktop may still move it about.
  Rect win;
  auto compare = [&](const Picture& after) {
    Diff d;
    win = OnScreen(desktop->Place(found->window));
    if (win.x < 0 || win.y < 0 || win.x + win.width > after.width ||
        win.y + win.height > after.height) {
      d.wrong = win.width * win.height;  // none of it where it can be seen whole
      return d;
    }
    for (int y = 0; y < after.height; y++)
      for (int x = 0; x < after.width; x++) {
        size_t i = size_t(y) * after.width + x;
        if (x >= win.x && x < win.x + win.width && y >= win.y && y < win.y + win.height) {
          d.wrong += after.px[i] != want.px[(y - win.y) * want.width + (x - win.x)];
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
  // draws what it adds, a shadow or a frame, in its own time).
  std::optional<Picture> last;
  Diff d;
  for (auto until = Clock::now() + milliseconds(3000); Clock::now() < until; Sleep(100)) {
    auto now = desktop->Screenshot();
    ASSERT_TRUE(now && now->width == before->width && now->height == before->height)
        << "no screenshot of the same size";
    bool settled = last && last->px == now->px;
    last = now, d = compare(*now);
    if (!d.wrong && settled) break;
  }
  EXPECT_EQ(d.wrong, 0) << "pixels of the window on the screen differ from its picture, or it is "
                           "not wholly on the primary monitor: "
                        << win.width << "x" << win.height << "+" << win.x << "+" << win.y;
  EXPECT_EQ(d.changed, 0) << "pixels changed outside the window, within " << d.box.x << ","
                          << d.box.y << " .. " << d.box.width << "," << d.box.height;
}

INSTANTIATE_TEST_SUITE_P(Modes, Screen,
                         testing::Values(Shown{"Card", {"-c"}, 250, 200, "AboutCard.bmp"},
                                         Shown{"HeldButton", {}, 50, 50, "ButtonDown.bmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The desktop's list of windows ------------------------------------------------------------

class TaskList : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(TaskList, HasOneEntryPocklewit) {
  if (!desktop->HasClientList()) GTEST_SKIP() << "this desktop keeps no list of windows";
  Program run(GetParam());
  ASSERT_TRUE(desktop->Appeared(run.child())) << "no window of the program";
  Sleep(300);  // the list follows the map
  if (desktop->kind() == Kind::kSway) {
    EXPECT_EQ(desktop->SwayViews(), std::vector<std::string>{"Pocklewit"});
    return;
  }
  auto listed = desktop->ListedProgramWindows();
  ASSERT_EQ(listed.size(), 1u);
  Window w = listed[0];
  EXPECT_EQ(desktop->Text(w, "_NET_WM_NAME", "UTF8_STRING"), "Pocklewit");
  auto state = desktop->Property(w, "_NET_WM_STATE", XA_ATOM).value_or(std::vector<long>{});
  long skip = long(XInternAtom(desktop->dpy(), "_NET_WM_STATE_SKIP_TASKBAR", False));
  EXPECT_EQ(std::count(state.begin(), state.end(), skip), 0) << "marked skip-taskbar";
  auto icon = desktop->Property(w, "_NET_WM_ICON", XA_CARDINAL);
  EXPECT_TRUE(icon && icon->size() > 2) << "no icon";
}

INSTANTIATE_TEST_SUITE_P(Modes, TaskList,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"-c"}),
                         [](const auto& info) { return info.param.empty() ? "Button" : "Card"; });

// --- Closing ------------------------------------------------------------------------------------

enum class How { kDesktopClose, kCloseKey };
struct Closing {
  const char* name;
  How how;
  std::vector<std::string> args;
};
void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class Close : public testing::TestWithParam<Closing> {};

TEST_P(Close, EndsItWithZero) {
  const Closing& c = GetParam();
  if (c.how == How::kDesktopClose && !desktop->HasCloseCommand())
    GTEST_SKIP() << "this desktop takes no close request from outside";
  if (c.how == How::kCloseKey && desktop->Wayland())
    GTEST_SKIP() << "XTest keys do not reach a Wayland compositor's own bindings";
  Program run(c.args);
  ASSERT_TRUE(desktop->Appeared(run.child())) << "no window of the program";
  if (c.how == How::kDesktopClose) {
    // The desktop lists the window a moment after it appears.
    bool sent = false;
    for (auto until = Clock::now() + milliseconds(3000); !sent && Clock::now() < until; Sleep(20))
      sent = desktop->Close();
    ASSERT_TRUE(sent) << "nothing of the program to close";
  } else {
    // Alt+F4 goes to the window the manager focused when it mapped it.
    auto until = Clock::now() + milliseconds(3000);
    Display* dpy = desktop->dpy();
    auto focused = [&] {
      auto active = desktop->Property(desktop->root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
      auto listed = desktop->ListedProgramWindows();
      return active && active->size() == 1 && !listed.empty() && Window((*active)[0]) == listed[0];
    };
    while (!focused() && Clock::now() < until) Sleep(20);
    EXPECT_TRUE(focused()) << "the program's listed window never took the focus";
    for (KeySym k : {XK_Alt_L, XK_F4}) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, 0);
    for (KeySym k : {XK_F4, XK_Alt_L}) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), False, 0);
    XSync(dpy, False);
  }
  EXPECT_EQ(run.child().WaitExit(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(All, Close,
                         testing::Values(Closing{"DesktopCloseButton", How::kDesktopClose, {}},
                                         Closing{"DesktopCloseCard", How::kDesktopClose, {"-c"}},
                                         Closing{"AltF4Button", How::kCloseKey, {}},
                                         Closing{"AltF4Card", How::kCloseKey, {"-c"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const char* name = std::getenv("POCKLEWIT_DESKTOP");
  auto kind = name ? kKinds.find(name) : kKinds.end();
  if (kind == kKinds.end()) {
    std::printf("POCKLEWIT_DESKTOP names no desktop:");
    for (const auto& [n, k] : kKinds) std::printf(" %s", n.c_str());
    std::printf("\n");
    return 2;
  }
  if (!RunsNative()) {
    std::printf("SKIPPED: the desktops run the Linux binary only\n");
    return 77;
  }
  Desktop d;
  if (std::string why = d.Start(kind->second); !why.empty()) {
    std::printf("SKIPPED: %s cannot start here: %s\n", name, why.c_str());
    return 77;
  }
  std::printf("%s on X display %s, primary monitor %dx%d+%d+%d\n", name, DisplayString(d.dpy()),
              d.screen().width, d.screen().height, d.screen().x, d.screen().y);
  desktop = &d;
  return RUN_ALL_TESTS();
}
