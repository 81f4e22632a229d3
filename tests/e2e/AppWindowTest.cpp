// The application window, which a task bar lists and a window manager manages and which owns the
// close: every property desktops read, nothing of it on the screen; minimising it takes the card
// along. (Wine's windows are its own: these cases run with the Linux build.)
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "Servers.h"
// After GoogleTest, which Xlib's macros would break.
#include <X11/Xutil.h>

namespace {

using namespace support;

// The window a task bar lists and a window manager manages carries every property they read;
// the program's own window is unmanaged, owned by it.
TEST(AppWindow, CarriesWhatDesktopsRead) {
  Session s;
  ASSERT_TRUE(s.StartProgram(kCard));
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
  // The icons come once the window is on its way to the screen: read once they are all there.
  std::map<long, std::vector<std::uint32_t>> icons;
  Eventually(
      [&] {
        icons.clear();
        auto all = s.Property(app, "_NET_WM_ICON", XA_CARDINAL).value_or(std::vector<long>{});
        for (size_t at = 0; at + 2 <= all.size() && all[at] > 0 && all[at] == all[at + 1];) {
          size_t n = static_cast<size_t>(all[at] * all[at + 1]);
          if (at + 2 + n > all.size()) break;
          icons[all[at]].assign(all.begin() + at + 2, all.begin() + at + 2 + n);
          at += 2 + n;
        }
        return icons.size() == 3;
      },
      5000);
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
  Session s;
  ASSERT_TRUE(s.StartProgram(kCard, Wm::kOpenbox));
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

}  // namespace
