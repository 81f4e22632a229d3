// What a task bar sees of the program under a window manager: one entry, "Pocklewit" with the
// icon, whichever the mode, that shows nothing of its own; closing it from the panel ends the
// program with 0 and activating it brings the main window up. Then the Windows build's own
// ways to end: without a display, and on WM_QUIT.

#include "Harness.h"

namespace {

using namespace e2e;

// A colour nothing of the program's has, for the root, so that any pixel of ours shows.
constexpr unsigned long kRootColour = 0x3c7a5e;

void PaintRoot(Session& s) {
  XSetWindowBackground(s.dpy(), s.root(), kRootColour);
  XClearWindow(s.dpy(), s.root());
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

// The child of the root that holds `w`: the manager's frame, or `w` itself.
Window Frame(Session& s, Window w) {
  Window root, parent = 0, *kids = nullptr;
  unsigned n;
  for (; XQueryTree(s.dpy(), w, &root, &parent, &kids, &n); w = parent) {
    if (kids) XFree(kids);
    if (parent == s.root()) break;
  }
  return w;
}

// A client message to the root, as a panel sends it about `w`.
void AskManager(Session& s, Window w, const char* message, std::vector<long> data) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(s.dpy(), message, False);
  e.xclient.format = 32;
  for (size_t i = 0; i < data.size() && i < 5; i++) e.xclient.data.l[i] = data[i];
  XSendEvent(s.dpy(), s.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(s.dpy(), False);
}

constexpr long kFromPager = 2;  // the source indication of a panel's request

// Pixels of `area` on the screen, as a user sees them, that differ from the root's colour;
// those inside `except` (the program's main window) are not looked at.
int OwnPixels(Session& s, Rect area, Rect except) {
  int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  int x1 = std::min(area.x + area.width, s.width()),
      y1 = std::min(area.y + area.height, s.height());
  if (x0 >= x1 || y0 >= y1) return 0;  // all of it off the screen
  XImage* img = XGetImage(s.dpy(), s.root(), x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!img) return -1;
  int own = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      bool in_main = x >= except.x && x < except.x + except.width && y >= except.y &&
                     y < except.y + except.height;
      if (!in_main && (XGetPixel(img, x - x0, y - y0) & 0xFFFFFF) != kRootColour) own++;
    }
  XDestroyImage(img);
  return own;
}

// Starts the program in `mode` under openbox, on a root of kRootColour, and finds its one entry.
void StartListed(Session& s, const Mode& mode, Window* entry) {
  ASSERT_TRUE(s.Start(640, 480, Wm::kOpenbox));
  PaintRoot(s);
  s.Launch(mode.args);
  ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  std::vector<Window> entries = SettledEntries(s);
  ASSERT_EQ(entries.size(), 1u) << s.Missing();
  *entry = entries[0];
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
    int own = OwnPixels(s, s.Place(Frame(s, entry)), s.Place(Frame(s, s.window())));
    XUngrabServer(s.dpy());
    EXPECT_EQ(own, 0) << "pixels of the task bar's window show on the screen";
  }

  AskManager(s, entry, "_NET_CLOSE_WINDOW", {CurrentTime, kFromPager});
  EXPECT_EQ(s.program().WaitExit(5000), 0);
}

// The card as a user sees it on the screen, or nothing if it cannot be read.
std::optional<Picture> ScreenAt(Session& s, Rect r) {
  XImage* img = XGetImage(s.dpy(), s.root(), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  Picture seen{r.width, r.height, {}};
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) seen.px.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
  XDestroyImage(img);
  return seen;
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
  ASSERT_TRUE(SamePixels(ScreenAt(s, card), want)) << "the card never showed";

  if (GetParam().minimise) {
    AskManager(s, entry, "WM_CHANGE_STATE", {IconicState});
  } else {
    Window cover = XCreateSimpleWindow(s.dpy(), s.root(), 150, 80, 350, 300, 0, 0, 0xFFFFFF);
    XSizeHints hints = {};
    hints.flags = USPosition | USSize;
    hints.x = 150, hints.y = 80, hints.width = 350, hints.height = 300;
    XSetWMNormalHints(s.dpy(), cover, &hints);
    XMapRaised(s.dpy(), cover);
    XSync(s.dpy(), False);
  }
  bool hidden = Eventually([&] { return !SamePixels(ScreenAt(s, card), want); }, 3000, 20);
  // Wine's windows are managed, so they go out of sight as any would; an unmanaged card (the
  // Linux build's) stays above every managed window and may stay in sight throughout.
  if (RunsUnderWine()) {
    ASSERT_TRUE(hidden) << "the card never went out of sight";
  }
  AskManager(s, entry, "_NET_ACTIVE_WINDOW", {kFromPager, CurrentTime, 0});
  testing::AssertionResult shown = testing::AssertionFailure();
  for (auto until = Clock::now() + milliseconds(3000); !shown && Clock::now() < until; Sleep(20))
    shown = SamePixels(ScreenAt(s, card), want);
  EXPECT_TRUE(shown) << "the card is not back on top";
  EXPECT_TRUE(s.program().Running());
}

INSTANTIATE_TEST_SUITE_P(All, TaskBarActivate,
                         testing::Values(Away{"Covered", false}, Away{"Minimised", true}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(All, TaskBar, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The Windows build's own ends ---------------------------------------------------------------

// A program beside Pocklewit.exe, as a path wine takes.
std::string BesideExe(const std::string& name) {
  std::string exe = ProgramCommand().back();
  return exe.substr(0, exe.rfind('/') + 1) + name;
}

class NoWineDisplay : public testing::TestWithParam<const char*> {};

// Without a display no window can be made: one line on stderr and exit code 1, not a process
// that runs on with nothing to show.
TEST_P(NoWineDisplay, SaysSoOnStderrAndExitsWithOne) {
  if (!RunsUnderWine()) GTEST_SKIP() << "the Linux program's own case is NoDisplay";
  std::string display = GetParam();
  Child({"wineserver", "-k"}, "", true).WaitExit(10000);
  Child c(ProgramCommand(), display, display.empty(), true);
  std::optional<int> code = c.WaitExit(30000);
  ASSERT_TRUE(code.has_value()) << "still running after 30 s";
  EXPECT_EQ(*code, 1);
  std::string err = c.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("window"), std::string::npos) << err;
  Child({"wineserver", "-k"}, "", true).WaitExit(10000);
}

INSTANTIATE_TEST_SUITE_P(All, NoWineDisplay, testing::Values(":999", ""),
                         [](const auto& info) { return *info.param ? "Absent" : "Unset"; });

class WmQuit : public testing::TestWithParam<Mode> {};

// WM_QUIT in the program's queue ends it as a close of the main window does.
TEST_P(WmQuit, EndsWithZero) {
  if (!RunsUnderWine()) GTEST_SKIP() << "WM_QUIT is the Windows build's";
  const Mode& mode = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  s.Launch(mode.args);
  ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  ASSERT_EQ(access(BesideExe("quit.exe").c_str(), R_OK), 0) << "no quit.exe: make windows";
  EXPECT_EQ(Child({"wine", BesideExe("quit.exe")}, s.display(), false).WaitExit(20000), 0);
  EXPECT_EQ(s.program().WaitExit(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(All, WmQuit, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
