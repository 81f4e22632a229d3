// The task bar entry the application window makes, and its activation: one entry named
// "Pocklewit" with the icon in either mode, showing nothing, whose close ends the program with 0;
// activating it brings the program's window up over managed windows, never over another
// program's locker; minimising it takes the window along.
#include <algorithm>
#include <sstream>
#include <thread>

#include "Surroundings.h"
// After GoogleTest, which Xlib's macros would break.
#include <X11/Xutil.h>

namespace {

using namespace support;

// Another application's window, managed, at `r` as the user placed it, raised.
Window MapManaged(Session& s, Rect r) {
  Window w = XCreateSimpleWindow(s.dpy(), s.root(), r.x, r.y, r.width, r.height, 0, 0, 0xFFFFFF);
  XSizeHints hints = {};
  hints.flags = USPosition | USSize;
  hints.x = r.x, hints.y = r.y, hints.width = r.width, hints.height = r.height;
  XSetWMNormalHints(s.dpy(), w, &hints);
  XMapRaised(s.dpy(), w);
  XSync(s.dpy(), False);
  return w;
}

// Whether `a` stands above `b` among the root's children (which run from bottom to top).
bool StandsAbove(Session& s, Window a, Window b) {
  std::vector<Window> order = Children(s.dpy(), s.root());
  auto at = [&](Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  return at(a) < static_cast<long>(order.size()) && at(a) > at(b);
}

class TaskBar : public testing::TestWithParam<Mode> {};

TEST_P(TaskBar, OneEntryNamedWithTheIconShowingNothingAndItsCloseEndsWithZero) {
  Session s;
  Window entry = 0;
  ASSERT_NO_FATAL_FAILURE(StartListed(s, GetParam(), &entry));
  EXPECT_EQ(s.Text(entry, "_NET_WM_NAME", "UTF8_STRING"), "Pocklewit");
  auto icon = s.Property(entry, "_NET_WM_ICON", XA_CARDINAL).value_or(std::vector<long>{});
  ASSERT_GE(icon.size(), 3u) << "no _NET_WM_ICON";
  EXPECT_GT(icon[0], 0);
  EXPECT_GT(icon[1], 0);
  EXPECT_GE(icon.size(), 2 + static_cast<size_t>(icon[0] * icon[1])) << "icon cut short";
  EXPECT_TRUE(std::any_of(icon.begin() + 2, icon.end(), [](long p) { return (p >> 24 & 0xFF); }))
      << "the icon is all transparent";

  // The entry's window leaves no pixel on the screen, framed or not.
  if (entry != s.window()) {
    XGrabServer(s.dpy());
    int own = OwnPixels(s, s.Place(TopLevel(s.dpy(), entry)), s.Place(s.TopLevel()));
    XUngrabServer(s.dpy());
    EXPECT_EQ(own, 0) << "pixels of the task bar's window show on the screen";
  }

  s.AskManager(entry, "_NET_CLOSE_WINDOW", {CurrentTime, kFromPager});
  EXPECT_EQ(s.program().WaitExit(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(All, TaskBar, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

// How the card goes out of sight before the entry is activated: another window over it, or the
// entry minimised from the panel (on Windows that hides the windows it owns).
struct Away {
  const char* name;
  bool minimise;
};

void PrintTo(const Away& a, std::ostream* os) { *os << a.name; }

class TaskBarActivate : public testing::TestWithParam<Away> {};

// A click on the task bar entry brings the card back, on top.
TEST_P(TaskBarActivate, BringsTheMainWindowUp) {
  Session s;
  Window entry = 0;
  ASSERT_NO_FATAL_FAILURE(StartListed(s, kCard, &entry));
  const Rect card = {200, 107, 250, 200};
  const Picture want = LoadBmp("AboutCard.bmp");
  ASSERT_TRUE(SamePixels(s.Read(s.root(), card), want)) << "the card never showed";

  if (GetParam().minimise) {
    s.AskManager(entry, "WM_CHANGE_STATE", {IconicState});
  } else {
    MapManaged(s, {150, 80, 350, 300});
  }
  bool hidden = Eventually([&] { return !SamePixels(s.Read(s.root(), card), want); }, 3000, 20);
  // Wine's windows are managed, so they go out of sight as any would; an unmanaged card (the
  // Linux build's) stays above every managed window and may stay in sight throughout.
  if (RunsUnderWine()) {
    ASSERT_TRUE(hidden) << "the card never went out of sight";
  }
  s.AskManager(entry, "_NET_ACTIVE_WINDOW", {kFromPager, CurrentTime, 0});
  testing::AssertionResult shown = testing::AssertionFailure();
  for (auto until = Clock::now() + milliseconds(3000); !shown && Clock::now() < until; Sleep(20))
    shown = SamePixels(s.Read(s.root(), card), want);
  EXPECT_TRUE(shown) << "the card is not back on top";
  EXPECT_TRUE(s.program().Running());
}

INSTANTIATE_TEST_SUITE_P(All, TaskBarActivate,
                         testing::Values(Away{"Covered", false}, Away{"Minimised", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A screen locker of another program's: an unmanaged window over the whole screen.
Window MapLocker(Session& s, unsigned long colour) {
  return MapUnmanaged(s, {0, 0, s.width(), s.height()}, colour);
}

// Watches the screen for a while after an activation: the button moves on, and would come up a
// moment after the focus. Nothing of it may show over the locker, nor stand above it.
void ExpectUnderTheLocker(Session& s, Window locker, unsigned long colour) {
  for (auto until = Clock::now() + milliseconds(1500); Clock::now() < until; Sleep(50)) {
    ASSERT_TRUE(StandsAbove(s, locker, s.TopLevel())) << "the button came up over the locker";
    auto screen = s.Read(s.root(), {0, 0, s.width(), s.height()});
    ASSERT_TRUE(screen);
    int shown = static_cast<int>(std::count_if(screen->px.begin(), screen->px.end(),
                                               [&](std::uint32_t p) { return p != colour; }));
    ASSERT_EQ(shown, 0) << "pixels over the locker";
  }
}

constexpr unsigned long kLockerColour = 0x1e2d5a;

// Activation brings the program's window up over the desktop's managed windows, and never over
// another program's unmanaged window that covers the screen (a screen locker, a full-screen
// overlay): whether the focus comes back to the application when the window that had it closes,
// or the task bar activates it; under openbox, and under icewm, whose frames are
// override-redirect as a locker is.
struct Activate {
  const char* name;
  Wm wm;
  bool from_task_bar;
};

void PrintTo(const Activate& a, std::ostream* os) { *os << a.name; }

class Activation : public testing::TestWithParam<Activate> {};

TEST_P(Activation, RaisesOverManagedWindowsNeverOverALocker) {
  if (GetParam().wm == Wm::kIcewm) {
    if (!Installed("icewm")) GTEST_SKIP() << "icewm is not installed";
  }
  Session s;
  Window entry = 0;
  ASSERT_NO_FATAL_FAILURE(StartListed(s, kButton, &entry, GetParam().wm));
  Display* d = s.dpy();
  // Whether the window manager gives the focus to `w` within a few seconds; 0 stands for the
  // application: its task bar entry's window, or under Wine the program's own.
  auto active = [&](Window w) {
    return Eventually(
        [&] {
          auto now = s.Property(s.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
          if (!now || now->size() != 1) return false;
          Window a = static_cast<Window>((*now)[0]);
          return w ? a == w : a == entry || a == s.window();
        },
        5000);
  };
  ASSERT_TRUE(active(0)) << "the application never got the focus";
  // Another application's window over the whole screen takes the focus.
  Window under = MapManaged(s, {0, 0, s.width(), s.height()});
  ASSERT_TRUE(active(under));
  // Where the focus is to come back, the application has it before a third window that closes.
  Window other = 0;
  if (!GetParam().from_task_bar) {
    s.AskManager(entry, "_NET_ACTIVE_WINDOW", {kFromPager, CurrentTime, 0});
    ASSERT_TRUE(active(0));
    other = MapManaged(s, {20, 20, 100, 100});
    ASSERT_TRUE(active(other));
  }
  // The button under the other application's window, and a locker over everything.
  XLowerWindow(d, s.TopLevel());
  Window locker = MapLocker(s, kLockerColour);
  // A window manager that manages the window (Wine's are) lowers it when it gets to the request.
  ASSERT_TRUE(Eventually([&] { return StandsAbove(s, TopLevel(d, under), s.TopLevel()); }, 5000));

  if (GetParam().from_task_bar) {
    s.AskManager(entry, "_NET_ACTIVE_WINDOW", {kFromPager, CurrentTime, 0});
  } else {
    XDestroyWindow(d, other);
    XSync(d, False);
  }
  ASSERT_TRUE(active(0)) << "the application never got the focus back";
  ASSERT_NO_FATAL_FAILURE(ExpectUnderTheLocker(s, locker, kLockerColour));
  // Under Wine the program's windows are managed, and so stacked by the window manager, which
  // here gives the focus back without raising the window, as it does any program's.
  if (RunsNative() || GetParam().from_task_bar) {
    EXPECT_TRUE(StandsAbove(s, s.TopLevel(), TopLevel(d, under)))
        << "the button stayed under the other application's window";
  }
  EXPECT_TRUE(s.program().Running());
}

INSTANTIATE_TEST_SUITE_P(All, Activation,
                         testing::Values(Activate{"OpenboxFocusBack", Wm::kOpenbox, false},
                                         Activate{"OpenboxFromTaskBar", Wm::kOpenbox, true},
                                         Activate{"IcewmFocusBack", Wm::kIcewm, false},
                                         Activate{"IcewmFromTaskBar", Wm::kIcewm, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bouncing button with no window manager, which the cases activate by giving the focus to the
// application window themselves.
class ActivationWithNoManager : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.StartProgram(kButton)); }
  Session s;
};

// A window manager that has gone leaves the id of its check window on the root, whose client
// part another program (the locker's) may have since: that program's windows are not the
// desktop's. Here the locker's is ours, as is the gone check window; the application, under
// another program's window with a locker over all, is given the focus.
TEST_F(ActivationWithNoManager, AGoneManagersWordCountsForNothing) {
  Display* d = s.dpy();
  Window gone = XCreateSimpleWindow(d, s.root(), 0, 0, 1, 1, 0, 0, 0);
  XChangeProperty(d, s.root(), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&gone), 1);
  Window under = XCreateSimpleWindow(d, s.root(), 0, 0, s.width(), s.height(), 0, 0, 0xFFFFFF);
  XMapWindow(d, under);
  XLowerWindow(d, s.window());
  Window locker = MapLocker(s, kLockerColour);
  XSetInputFocus(d, s.Owner(), RevertToParent, CurrentTime);
  XSync(d, False);
  ASSERT_NO_FATAL_FAILURE(ExpectUnderTheLocker(s, locker, kLockerColour));
  EXPECT_TRUE(StandsAbove(s, s.window(), under)) << "the button stayed under the other window";
  EXPECT_TRUE(s.program().Running());
}

// Windows come and go while the program learns the stacking order: the one it is to go above
// may be gone, or moved into another, by the time its restack arrives. The program carries on
// and goes above the topmost one still there, round after round.
TEST_F(ActivationWithNoManager, WindowsComingAndGoingMeanwhile) {
  Display* d = s.dpy();
  Window app = s.Owner(), holder = XCreateSimpleWindow(d, s.root(), 0, 0, 1, 1, 0, 0, 0);
  Window stays = XCreateSimpleWindow(d, s.root(), 0, 0, 640, 480, 0, 0, 0xFFFFFF);
  XMapWindow(d, stays);
  for (int round = 0; round < 300; round++) {
    // Over the button another program's window that stays, and over that one that goes at
    // some moment of the program's learning.
    XRaiseWindow(d, stays);
    Window goes = XCreateSimpleWindow(d, s.root(), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(d, goes);
    XSetInputFocus(d, app, RevertToParent, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::microseconds(round % 20 * 25));
    if (round % 2)
      XDestroyWindow(d, goes);
    else
      XReparentWindow(d, goes, holder, 0, 0);
    XSetInputFocus(d, PointerRoot, RevertToParent, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(Eventually([&] { return StandsAbove(s, s.window(), stays); }, 1000, 1))
        << "the button stayed under the window that stays, in round " << round;
  }
  EXPECT_TRUE(s.program().Running());
}

// Minimised while the left button is held on the button: the press ends there, as if the user
// had let go, so the program ends a second later, and the button comes back up if restored
// meanwhile; on openbox, and on icewm, which takes the focus away before it minimises.
struct Minimise {
  Wm wm;
  bool restored;
};

void PrintTo(const Minimise& m, std::ostream* os) {
  *os << WmName(m.wm) << (m.restored ? "Restored" : "");
}

class TaskBarMinimise : public testing::TestWithParam<Minimise> {};

// One minimise while held, and a restore asked at once where the case has one. `*late` is set
// where the program ended at its second, as it should, before the window manager had carried out
// the restore: a loaded machine may take longer than that (Wine on icewm does), and the restore
// is then tried again.
void MinimiseWhileHeld(const Minimise& p, bool* late) {
  *late = false;
  Session s;
  Window entry = 0;
  ASSERT_NO_FATAL_FAILURE(StartListed(s, kButton, &entry, p.wm));
  ASSERT_TRUE(s.WaitInside(30));
  s.PressAtCentre(Button1);
  ASSERT_TRUE(Eventually([&] { return bool(s.Shows(LoadBmp("ButtonDown.bmp"))); }, 2000));
  Sleep(300);  // held a moment, as a user holds it
  auto viewable = [&](bool want) {
    return Eventually([&] { return Viewable(s.dpy(), s.window()) == want; }, 3000);
  };
  s.AskManager(entry, "WM_CHANGE_STATE", {IconicState});
  ASSERT_TRUE(viewable(false)) << "the button stayed on the screen";
  auto minimised = Clock::now();
  if (p.restored) {
    s.AskManager(entry, "_NET_ACTIVE_WINDOW", {kFromPager, CurrentTime, 0});
    Eventually([&] { return Viewable(s.dpy(), s.window()) || !s.program().Running(); }, 3000);
    *late = !s.program().Running() && !Viewable(s.dpy(), s.window());
    if (!*late) {
      ASSERT_TRUE(viewable(true)) << "the button did not come back";
      EXPECT_TRUE(Eventually([&] { return bool(s.Shows(LoadBmp("ButtonUp.bmp"))); }, 1000))
          << "still pressed after the restore";
    }
  }
  EXPECT_EQ(s.program().WaitExit(3000), 0) << "the press was never let go";
  EXPECT_GE(Clock::now() - minimised, milliseconds(800)) << "ended before a second had passed";
  s.Button(Button1, false);
}

TEST_P(TaskBarMinimise, WhileHeldLetsTheButtonGo) {
  bool late = true;
  for (int tries = 0; late && tries < 4; tries++)
    ASSERT_NO_FATAL_FAILURE(MinimiseWhileHeld(GetParam(), &late));
  EXPECT_FALSE(late) << "the restore never came within the program's second";
}

INSTANTIATE_TEST_SUITE_P(On, TaskBarMinimise,
                         testing::Values(Minimise{Wm::kOpenbox, true},
                                         Minimise{Wm::kOpenbox, false}, Minimise{Wm::kIcewm, true},
                                         Minimise{Wm::kIcewm, false}),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
