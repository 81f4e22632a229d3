// The application window, which a task bar lists and a window manager manages, and the task bar
// entry it makes: every property desktops read, nothing of it on the screen, one entry named
// "Pocklewit" with the icon in either mode; closing the entry ends the program with 0, and
// activating or minimising it takes the program's window along.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "Modes.h"
#include "Servers.h"
// After GoogleTest, which Xlib's macros would break.
#include <X11/Xutil.h>

namespace {

using namespace support;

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
  // The application window is in the task bar, in no pager.
  EXPECT_EQ(s.Property(app, "_NET_WM_STATE", XA_ATOM).value_or(std::vector<long>{}),
            std::vector<long>{atom("_NET_WM_STATE_SKIP_PAGER")});

  // Normal first; utility for awesome, which takes the last it knows.
  EXPECT_EQ(
      s.Property(app, "_NET_WM_WINDOW_TYPE", XA_ATOM),
      (std::vector<long>{atom("_NET_WM_WINDOW_TYPE_NORMAL"), atom("_NET_WM_WINDOW_TYPE_UTILITY")}));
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

// Minimising the application (from a task bar) takes its window off the screen; activating it
// again brings the window back where it was.
TEST(AppWindow, MinimisedTakesTheCardAlong) {
  if (!RunsNative()) GTEST_SKIP() << "the Wine task bar has tests of its own";
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kOpenbox));
  s.Launch({"-c"});
  ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
  ASSERT_TRUE(s.Managed(s.Owner()));
  auto becomes = [&](bool want) {
    return Eventually([&] { return Viewable(s.dpy(), s.window()) == want; }, 3000);
  };
  s.AskManager(s.Owner(), "WM_CHANGE_STATE", {IconicState});
  EXPECT_TRUE(becomes(false)) << "the card stayed on the screen";
  s.AskManager(s.Owner(), "_NET_ACTIVE_WINDOW", {kFromPager, CurrentTime, 0});
  EXPECT_TRUE(becomes(true)) << "the card did not come back";
  Rect r = s.Place();
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 107);
  EXPECT_TRUE(s.Shows(LoadBmp("AboutCard.bmp")));
  s.SendClose(s.Owner());
  EXPECT_EQ(s.program().WaitExit(2000), 0);
}

// A colour nothing of the program's has, for the root, so that any pixel of ours shows.
constexpr unsigned long kRootColour = 0x3c7a5e;

// Compositors paint the root from the pixmap _XROOTPMAP_ID names (xcompmgr grey without one).
void PaintRoot(Session& s) {
  XSetWindowBackground(s.dpy(), s.root(), kRootColour);
  XClearWindow(s.dpy(), s.root());
  Pixmap tile = XCreatePixmap(s.dpy(), s.root(), 1, 1,
                              static_cast<unsigned>(DefaultDepth(s.dpy(), DefaultScreen(s.dpy()))));
  GC gc = XCreateGC(s.dpy(), tile, 0, nullptr);
  XSetForeground(s.dpy(), gc, kRootColour);
  XFillRectangle(s.dpy(), tile, gc, 0, 0, 1, 1);
  XFreeGC(s.dpy(), gc);
  XChangeProperty(s.dpy(), s.root(), XInternAtom(s.dpy(), "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&tile), 1);
  XSync(s.dpy(), False);
}

// The windows a panel lists: the managed ones, less those that ask to be left out.
std::vector<Window> Entries(Session& s) {
  Atom skip = XInternAtom(s.dpy(), "_NET_WM_STATE_SKIP_TASKBAR", False);
  std::vector<Window> entries;
  for (long w : s.Property(s.root(), "_NET_CLIENT_LIST", XA_WINDOW).value_or(std::vector<long>{})) {
    auto state = s.Property(w, "_NET_WM_STATE", XA_ATOM).value_or(std::vector<long>{});
    if (std::find(state.begin(), state.end(), static_cast<long>(skip)) == state.end())
      entries.push_back(static_cast<Window>(w));
  }
  return entries;
}

// The entries once the program's windows are up and the window manager has listed them.
std::vector<Window> SettledEntries(Session& s) {
  Eventually([&] { return !Entries(s).empty(); }, 3000, 20);
  Sleep(300);  // a second entry would come with the first
  return Entries(s);
}

bool NotRoot(unsigned long px) { return px != kRootColour; }

// Pixels of `area` on the screen, as a user sees them, that differ from the root's colour (or
// that `counts`); those inside `except` (the program's main window) are not looked at.
int OwnPixels(Session& s, Rect area, Rect except, bool (*counts)(unsigned long) = NotRoot) {
  int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  int x1 = std::min(area.x + area.width, s.width()),
      y1 = std::min(area.y + area.height, s.height());
  if (x0 >= x1 || y0 >= y1) return 0;  // all of it off the screen
  auto seen = s.Read(s.root(), {x0, y0, x1 - x0, y1 - y0});
  if (!seen) return -1;
  int own = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      bool in_main = x >= except.x && x < except.x + except.width && y >= except.y &&
                     y < except.y + except.height;
      if (!in_main && counts(seen->px[(y - y0) * seen->width + x - x0])) own++;
    }
  return own;
}

// Starts the program in `mode` under `wm`, on a root of kRootColour, and finds its one entry.
void StartListed(Session& s, const Mode& mode, Window* entry, Wm wm = Wm::kOpenbox) {
  ASSERT_TRUE(s.Start(640, 480, wm));
  PaintRoot(s);
  s.Launch(mode.args);
  ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  std::vector<Window> entries = SettledEntries(s);
  ASSERT_EQ(entries.size(), 1u) << s.Missing();
  *entry = entries[0];
}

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

// An unmanaged window of another program's, of `colour`, at `r`.
Window MapUnmanaged(Session& s, Rect r, unsigned long colour) {
  XSetWindowAttributes a = {};
  a.override_redirect = True;
  a.background_pixel = colour;
  Window w = XCreateWindow(s.dpy(), s.root(), r.x, r.y, static_cast<unsigned>(r.width),
                           static_cast<unsigned>(r.height), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(s.dpy(), w);
  XSync(s.dpy(), False);
  return w;
}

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
    // Its frames matter to the Linux build's unmanaged window; Wine's windows are managed.
    if (!RunsNative()) GTEST_SKIP() << "icewm does not focus the Windows build's window";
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
  ASSERT_TRUE(StandsAbove(s, TopLevel(d, under), s.TopLevel()));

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
  void SetUp() override {
    if (!RunsNative()) GTEST_SKIP() << "Wine's windows are managed";
    ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
    s.Launch({});
    ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  }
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
// had let go, so the button comes back up when restored and the program ends a second later.
TEST(TaskBarMinimise, WhileHeldLetsTheButtonGo) {
  Session s;
  Window entry = 0;
  ASSERT_NO_FATAL_FAILURE(StartListed(s, kButton, &entry));
  ASSERT_TRUE(s.WaitInside(30));
  s.PressAtCentre(Button1);
  ASSERT_TRUE(Eventually([&] { return bool(s.Shows(LoadBmp("ButtonDown.bmp"))); }, 2000));
  auto viewable = [&](bool want) {
    return Eventually([&] { return Viewable(s.dpy(), s.window()) == want; }, 3000);
  };
  s.AskManager(entry, "WM_CHANGE_STATE", {IconicState});
  ASSERT_TRUE(viewable(false)) << "the button stayed on the screen";
  auto minimised = Clock::now();
  s.AskManager(entry, "_NET_ACTIVE_WINDOW", {kFromPager, CurrentTime, 0});
  ASSERT_TRUE(viewable(true)) << "the button did not come back";
  EXPECT_TRUE(Eventually([&] { return bool(s.Shows(LoadBmp("ButtonUp.bmp"))); }, 1000))
      << "still pressed after the restore";
  EXPECT_EQ(s.program().WaitExit(3000), 0) << "the press was never let go";
  EXPECT_GE(Clock::now() - minimised, milliseconds(800)) << "ended before a second had passed";
  s.Button(Button1, false);
}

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
  if (!RunsNative()) GTEST_SKIP() << "Wine's windows have cases of their own";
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
    if (!RunsNative()) GTEST_SKIP() << "Wine's windows have cases of their own";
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

INSTANTIATE_TEST_SUITE_P(All, TaskBar, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
