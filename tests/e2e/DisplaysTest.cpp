// Screens other than one plain 24-bit one: a colour-mapped screen shows the pictures as near as
// its map allows; with several monitors the program keeps to the primary one, or to the first
// head of a Xinerama screen.
#include <algorithm>
#include <cstdlib>

#include "Bounce.h"
#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

// On a screen with a colour map (8 bits, PseudoColor), the pictures show in their colours as
// near as the map allows.
class ColourMapped : public testing::TestWithParam<Mode> {};

TEST_P(ColourMapped, ShowsThePicture) {
  const Mode& mode = GetParam();
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone, 8));
  s.Launch(mode.args);
  ASSERT_NE(s.Find(mode.width, mode.height), 0u) << s.Missing();
  Picture want = LoadBmp(mode.picture);
  // Every pixel within a fifth of the range of each channel, and near on average: the card has
  // more colours than the map has cells.
  auto close = [&](const std::optional<Picture>& got, std::string* why) {
    if (!got || got->px.size() != want.px.size()) return *why = "no picture", false;
    long total = 0, worst = 0;
    for (size_t i = 0; i < want.px.size(); i++)
      for (int shift : {0, 8, 16}) {
        long diff =
            std::labs(long((got->px[i] >> shift) & 255) - long((want.px[i] >> shift) & 255));
        total += diff, worst = std::max(worst, diff);
      }
    double mean = double(total) / (3.0 * want.px.size());
    *why = "mean difference " + std::to_string(mean) + ", worst " + std::to_string(worst);
    return worst <= 51 && mean <= 12;
  };
  std::string why;
  EXPECT_TRUE(Eventually([&] { return close(s.Pixels(), &why); }, 1500)) << why;
}

INSTANTIATE_TEST_SUITE_P(All, ColourMapped, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

// With several monitors the screen is the primary one: its top-left is the origin of every place,
// and the button bounces within it.
TEST(PrimaryMonitor, IsTheScreen) {
  Session s;
  ASSERT_TRUE(s.Start(1824, 768, Wm::kNone));
  // A large monitor on the left, and a small primary one on the right.
  for (std::vector<std::string> monitor : {std::vector<std::string>{"left", "1024/260x768/190+0+0"},
                                           {"*right", "200/50x150/40+1024+0"}}) {
    Child xrandr(Command{.argv = {"xrandr", "--setmonitor", monitor[0], monitor[1], "none"},
                         .display = s.display()});
    ASSERT_EQ(xrandr.WaitExit(5000), 0) << "xrandr --setmonitor failed";
  }
  s.Launch({"-c"});
  ASSERT_NE(s.Find(250, 200), 0u) << s.Missing();
  Rect card = s.Place();
  EXPECT_EQ(card.x, 1024 + 200);
  EXPECT_EQ(card.y, 107);
  s.SendClose();
  ASSERT_EQ(s.program().WaitExit(2000), 0);

  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  std::vector<Sample> run = Track(s.dpy(), s.window(), 3000, 1024);
  ExpectBounce(run, &Sample::x, 200, 50, "left");
  ExpectBounce(run, &Sample::y, 150, 50, "top");
}

// Two heads of one Xinerama screen, RandR there or not: the button bounces within the first.
class TwoHeads : public testing::TestWithParam<bool> {};

TEST_P(TwoHeads, BounceWithinTheFirst) {
  if (!Installed("Xephyr")) GTEST_SKIP() << "Xephyr is missing";
  Session s;
  std::vector<std::string> extra;
  if (!GetParam()) extra = {"-extension", "RANDR"};
  ASSERT_TRUE(s.StartTwoHeads(300, 200, 500, 400, extra)) << "cannot start Xephyr";
  s.Launch({});
  ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
  std::vector<Sample> run = Track(s.dpy(), s.window(), 3000);
  ExpectBounce(run, &Sample::x, 300, 50, "left");
  ExpectBounce(run, &Sample::y, 200, 50, "top");
}

INSTANTIATE_TEST_SUITE_P(All, TwoHeads, testing::Values(true, false), [](const auto& info) {
  return std::string(info.param ? "RandR" : "XineramaOnly");
});

}  // namespace
