// What is on the screen at start-up: the program's window, named, undecorated, in its place and
// showing its picture; and the button's place, new on every run.
#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

const Mode kCardSlash = {"CardSlash", {"/c"}, 250, 200, "AboutCard.bmp", Rect{200, 107, 250, 200}};

class StartUp : public testing::TestWithParam<std::tuple<Mode, Wm>> {};

TEST_P(StartUp, ShowsItsWindowNamedUndecoratedInPlace) {
  auto [mode, wm] = GetParam();
  Session s;
  ASSERT_TRUE(s.StartProgram(mode, wm));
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

}  // namespace
