// A compositing manager that comes or goes while the program runs: it leaves nothing of the
// program's outside its windows, no shadow, no trail, in any state of the button. (Wine's windows
// are its own: these cases run with the Linux build.)
#include <cmath>

#include "Surroundings.h"
// After GoogleTest, which Xlib's macros would break.
#include <X11/Xutil.h>

namespace {

using namespace support;

// A compositor that runs when the program starts and then ends leaves nothing of the
// application window on the screen, in either mode.
struct Ended {
  const char* name;
  std::vector<std::string> compositor;
  Mode mode;
};

void PrintTo(const Ended& e, std::ostream* os) { *os << e.name; }

class CompositorEnds : public testing::TestWithParam<Ended> {};

TEST_P(CompositorEnds, LeavesNoPixel) {
  const Ended& p = GetParam();
  if (!Installed(p.compositor[0])) GTEST_SKIP() << p.compositor[0] << " is not installed";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  PaintRoot(s);
  Atom cm = XInternAtom(s.dpy(), "_NET_WM_CM_S0", False);
  auto runs = [&] { return XGetSelectionOwner(s.dpy(), cm) != None; };
  Child compositor(Command{.argv = p.compositor, .display = s.display()});
  ASSERT_TRUE(Eventually(runs, 5000)) << p.compositor[0] << " never took the screen";
  s.Launch(p.mode.args);
  ASSERT_NE(s.Find(p.mode.width, p.mode.height), 0u) << s.Missing();
  if (p.mode.args.empty()) {
    ASSERT_TRUE(s.WaitInside(30));
    s.PressAtCentre(Button1);  // held still
  }
  Sleep(300);  // the application window mapped and composited
  compositor = Child();
  ASSERT_TRUE(Eventually([&] { return !runs(); }, 3000));
  int own = -1;
  // Made anew without alpha once the compositor is gone, the card at once, the button when let go.
  Eventually(
      [&] {
        s.Find(p.mode.width, p.mode.height);
        return (own = OwnPixels(s, {0, 0, 640, 480}, s.Place())) == 0;
      },
      2000, 50);
  EXPECT_EQ(own, 0) << "pixels of the program outside its window once the compositor ended";
  EXPECT_TRUE(s.program().Running());
  if (p.mode.args.empty()) s.Button(Button1, false);
}

INSTANTIATE_TEST_SUITE_P(
    All, CompositorEnds,
    testing::Values(Ended{"XcompmgrButton", {"xcompmgr", "-c"}, kButton},
                    Ended{"XcompmgrCard", {"xcompmgr", "-c"}, kCard},
                    Ended{"PicomButton", {"picom", "--backend", "xrender"}, kButton},
                    Ended{"PicomCard", {"picom", "--backend", "xrender"}, kCard}),
    [](const auto& info) { return std::string(info.param.name); });

// `r` and a margin of `by` pixels around it.
Rect Around(Rect r, int by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Whether `px` is the root's colour darkened, as under a shadow, rather than a colour of its
// own: a compositor may leave a moving window's trail for a moment.
bool Shaded(unsigned long px) {
  double k = double(px >> 8 & 255) / double(kRootColour >> 8 & 255);  // green, the brightest
  if (k < 0.05 || k > 0.98) return false;
  for (int shift : {16, 8, 0}) {
    double want = double(kRootColour >> shift & 255) * k;
    if (std::abs(double(px >> shift & 255) - want) > 3) return false;
  }
  return true;
}

// The shadow's pixels around the program's main window.
int ShadowPixels(Session& s) { return OwnPixels(s, Around(s.Place(), 30), s.Place(), Shaded); }

// A compositor that shadows every window without alpha, unmanaged ones too (xcompmgr -c),
// started while the program runs.
class CompositorStarts : public testing::Test {
 protected:
  void SetUp() override {
    if (!Installed("xcompmgr")) GTEST_SKIP() << "xcompmgr is not installed";
  }

  void Launch(const Mode& mode) {
    ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
    PaintRoot(s);
    s.Launch(mode.args);
    ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  }

  // The compositor is seen to have drawn the screen once it has shadowed a window of the
  // test's own, in the top left corner; that one goes then, out of the way of the program's.
  void StartCompositor() {
    Rect mark = {20, 20, 30, 30};
    Window marker = MapUnmanaged(s, mark, 0xFFFFFF);
    compositor = Child(Command{.argv = {"xcompmgr", "-c"}, .display = s.display()});
    Atom cm = XInternAtom(s.dpy(), "_NET_WM_CM_S0", False);
    ASSERT_TRUE(Eventually([&] { return XGetSelectionOwner(s.dpy(), cm) != None; }, 5000))
        << "xcompmgr never took the screen";
    ASSERT_TRUE(
        Eventually([&] { return OwnPixels(s, Around(mark, 30), mark, Shaded) > 100; }, 5000))
        << "xcompmgr drew no shadow around a window of the test's";
    XDestroyWindow(s.dpy(), marker);
    XSync(s.dpy(), False);
  }

  // Presses the button where it stands and sees it pressed.
  void Press() {
    ASSERT_TRUE(s.WaitInside(40));
    s.PressAtCentre(Button1);
    ASSERT_TRUE(Eventually([&] { return bool(s.Shows(LoadBmp("ButtonDown.bmp"))); }, 2000))
        << "the press did not reach it";
  }

  // The pixels of the program's around its main window once they have settled; the window is
  // looked for anew, as it may have been made anew.
  int Shadow(const Mode& mode) {
    int shadow = -1;
    Eventually(
        [&] {
          s.Find(mode.width, mode.height);
          return (shadow = ShadowPixels(s)) == 0;
        },
        2000, 50);
    return shadow;
  }

  Session s;
  Child compositor;
};

// Started while the card shows, it draws no shadow around it either, and the card still ends
// the program when clicked.
TEST_F(CompositorStarts, TheCardCastsNoShadow) {
  ASSERT_NO_FATAL_FAILURE(Launch(kCard));
  ASSERT_NO_FATAL_FAILURE(StartCompositor());
  EXPECT_EQ(Shadow(kCard), 0) << "pixels around the card under a compositor started after it";
  EXPECT_TRUE(s.Shows(LoadBmp(kCard.picture)));
  s.PressAtCentre(Button1);
  s.Button(Button1, false);
  EXPECT_EQ(s.program().WaitExit(2000), 0) << "the card took no click";
}

// The button, bouncing when the compositor starts, moves on with no shadow and takes the press;
// the release ends the program as always.
TEST_F(CompositorStarts, TheBouncingButtonCastsNoShadowAndTakesThePress) {
  ASSERT_NO_FATAL_FAILURE(Launch(kButton));
  ASSERT_NO_FATAL_FAILURE(StartCompositor());
  Sleep(200);
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  Rect before = s.Place();
  EXPECT_TRUE(Eventually([&] { return s.Place().x != before.x; }, 1000)) << "it stopped";
  ASSERT_NO_FATAL_FAILURE(Press());
  EXPECT_EQ(Shadow(kButton), 0) << "pixels around the button under a compositor started after it";
  s.Button(Button1, false);
  EXPECT_EQ(s.program().WaitExit(3000), 0);
}

// Held down when the compositor starts, the button keeps its press, and the shadow the
// compositor gives it meanwhile, wherever the pointer goes; let go, away from it, it loses the
// shadow in the second before the end.
TEST_F(CompositorStarts, AHeldButtonLosesTheShadowWhenLetGo) {
  ASSERT_NO_FATAL_FAILURE(Launch(kButton));
  ASSERT_NO_FATAL_FAILURE(Press());
  Rect held = s.Place();
  s.MoveTo(held.x < 320 ? held.x + 150 : held.x - 100, held.y + 25);
  ASSERT_NO_FATAL_FAILURE(StartCompositor());
  Sleep(300);
  EXPECT_TRUE(s.program().Running()) << "the compositor's start ended the press";
  s.Button(Button1, false);
  auto released = Clock::now();
  int shadow = -1;
  bool gone = Eventually(
      [&] { return s.Find(50, 50) && (shadow = ShadowPixels(s)) == 0 && s.program().Running(); },
      800, 20);
  EXPECT_TRUE(gone) << shadow << " pixels around the button after the release";
  EXPECT_EQ(s.program().WaitExit(3000), 0) << "the release never reached it";
  EXPECT_GE(Clock::now() - released, milliseconds(800)) << "ended before a second had passed";
}

// Minimised when the compositor starts, the button stays away until the application is
// restored, and then takes the press as before.
TEST_F(CompositorStarts, WhileMinimisedTheButtonStaysAway) {
  Window entry = 0;
  ASSERT_NO_FATAL_FAILURE(StartListed(s, kButton, &entry));
  s.AskManager(entry, "WM_CHANGE_STATE", {IconicState});
  ASSERT_TRUE(Eventually([&] { return !Viewable(s.dpy(), s.window()); }, 3000));
  ASSERT_NO_FATAL_FAILURE(StartCompositor());
  Sleep(300);
  EXPECT_EQ(FindNamed(s.dpy(), s.root(), 50, 50), 0u) << "the button came back while minimised";
  s.AskManager(entry, "_NET_ACTIVE_WINDOW", {kFromPager, CurrentTime, 0});
  ASSERT_NE(s.Find(50, 50), 0u) << "the button did not come back";
  ASSERT_NO_FATAL_FAILURE(Press());
  s.Button(Button1, false);
  EXPECT_EQ(s.program().WaitExit(3000), 0);
}

}  // namespace
