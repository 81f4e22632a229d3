// The real program on sway with its native Wayland backend, as a person sees it: what the output
// shows (read back through grim, in device pixels), driven by a pointer of the tests' own, at
// output scales 1, 1.5 and 2; and which backend the program chooses where.
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>

#include "Bounce.h"
#include "Modes.h"
#include "Sway.h"
#include "VirtualPointer.h"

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

// The program on sway, natively unless `env` says otherwise; killed at the end if still running.
struct Program {
  Program(Sway& sway, const std::vector<std::string>& args,
          std::map<std::string, std::string> env = {})
      : child([&] {
          std::map<std::string, std::string> all = sway.Env();
          for (auto& [k, v] : env) all[k] = v;
          return Child(Command{.argv = ProgramCommand(args),
                               .display = sway.display(),
                               .env = all,
                               .capture_stderr = true});
        }()) {}
  Child child;
};

class Native : public testing::Test {
 protected:
  void Start(double scale = 1) {
    if (!RunsNative()) GTEST_SKIP() << "the Wayland backend is the Linux binary's";
    if (std::string why = sway_.Start(scale); !why.empty()) GTEST_SKIP() << why;
    auto shot = sway_.Screenshot();
    ASSERT_TRUE(shot) << "grim read nothing";
    background_ = *shot;
  }
  // The pointer, resting in the bottom-right corner: sway draws it into what grim reads, there
  // only a few pixels of it, which the background then has too.
  void StartPointer() {
    std::string why = pointer_.Connect(sway_.SocketPath(), sway_.width(), sway_.height());
    ASSERT_EQ(why, "");
    Rest();
    Sleep(100);
    auto shot = sway_.Screenshot();
    ASSERT_TRUE(shot) << "grim read nothing";
    background_ = *shot;
  }
  void Rest() { pointer_.MoveTo(sway_.width() - 1, sway_.height() - 1); }

  // The logical place of a window showing `want` (of its logical size), where the screen differs
  // from the background, whole or in part past an edge; nothing if there is none, or it shows
  // something else.
  std::optional<Rect> Locate(const Picture& shot, const Picture& want) {
    double s = sway_.scale();
    int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot.height; y++)
      for (int x = 0; x < shot.width; x++)
        if (shot.px[size_t(y) * shot.width + x] != background_.px[size_t(y) * shot.width + x])
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return std::nullopt;
    int w = Device(want.width, s), h = Device(want.height, s);
    // Cut by the left or top edge: its far side is where it ends.
    int dx = x0 == 0 ? x1 + 1 - w : x0, dy = y0 == 0 ? y1 + 1 - h : y0;
    if (!ShownAt(shot, dx, dy, want, s)) return std::nullopt;
    return Rect{int(std::lround(dx / s)), int(std::lround(dy / s)), want.width, want.height};
  }
  std::optional<Rect> Find(Child& program, const Picture& want, int ms = 10000) {
    std::optional<Rect> r;
    Eventually(
        [&] {
          auto shot = sway_.Screenshot();
          return !program.Running() || (shot && (r = Locate(*shot, want)));
        },
        ms, 20);
    return r;
  }
  // Whether the screen shows `want` at the logical place `at`, within `ms`.
  testing::AssertionResult Shows(const Picture& want, Rect at, int ms = 3000) {
    testing::AssertionResult last = testing::AssertionFailure() << "no screenshot";
    double s = sway_.scale();
    Eventually(
        [&] {
          auto shot = sway_.Screenshot();
          if (shot) last = ShownAt(*shot, Device(at.x, s), Device(at.y, s), want, s);
          return bool(last);
        },
        ms, 20);
    return last;
  }
  // Presses the left button on the moving button, aimed a step ahead of where it was last seen;
  // true once it shows pressed.
  bool PressIt(Child& program) {
    const Picture up = LoadBmp("ButtonUp.bmp"), down = LoadBmp("ButtonDown.bmp");
    for (int tries = 0; tries < 10; tries++) {
      auto a = Find(program, up), b = Find(program, up);
      if (!a || !b) return false;
      int sx = b->x > a->x ? 10 : -10, sy = b->y > a->y ? 10 : -10;
      int x = std::clamp(b->x + 25 + sx, 1, sway_.width() - 2);
      int y = std::clamp(b->y + 25 + sy, 1, sway_.height() - 2);
      pointer_.MoveTo(x, y);
      pointer_.Button(BTN_LEFT, true);
      Rest();  // held: the release comes to the button wherever the pointer is
      if (Find(program, down, 1000)) return true;
      pointer_.Button(BTN_LEFT, false);
    }
    return false;
  }

  Sway sway_;
  VirtualPointer pointer_;
  Picture background_;
};

// Steps of 10 and the turning points of the start's remainder, past each edge of the output:
// the compositor keeps the margins as they are.
TEST_F(Native, BouncesTenPxAndTurnsPastEachEdge) {
  Start();
  if (IsSkipped()) return;
  Program run(sway_, {});
  const Picture up = LoadBmp("ButtonUp.bmp");
  auto start = Find(run.child, up);
  ASSERT_TRUE(start) << "no button on the screen";
  const int max_left = sway_.width() - 50, max_top = sway_.height() - 50;
  Turns tx = TurnsFor(start->x, max_left), ty = TurnsFor(start->y, max_top);
  std::vector<Rect> path;
  int lowest_x = start->x, highest_x = start->x, lowest_y = start->y, highest_y = start->y;
  auto until = Clock::now() + milliseconds(3 * 1000 * std::max(max_left, max_top) / 200 + 4000);
  while (
      !(lowest_x == tx.low && highest_x == tx.high && lowest_y == ty.low && highest_y == ty.high) &&
      Clock::now() < until) {
    auto shot = sway_.Screenshot();
    if (!shot) continue;
    auto r = Locate(*shot, up);
    ASSERT_TRUE(r) << "the screen shows something else than the button";
    path.push_back(*r);
    lowest_x = std::min(lowest_x, r->x), highest_x = std::max(highest_x, r->x);
    lowest_y = std::min(lowest_y, r->y), highest_y = std::max(highest_y, r->y);
  }
  ExpectBounceOnDesktop("x", path, &Rect::x, max_left);
  ExpectBounceOnDesktop("y", path, &Rect::y, max_top);
}

// A press stops it and shows it pressed; the release, over it or off it, shows it raised and
// ends the program one second later.
class Press : public Native, public testing::WithParamInterface<bool> {};

TEST_P(Press, StopsItAndTheReleaseEndsItOneSecondLater) {
  const bool drag_off = GetParam();
  Start();
  if (IsSkipped()) return;
  StartPointer();
  Program run(sway_, {});
  ASSERT_TRUE(PressIt(run.child)) << "the button never showed pressed";
  const Picture down = LoadBmp("ButtonDown.bmp"), up = LoadBmp("ButtonUp.bmp");
  auto held = Find(run.child, down);
  ASSERT_TRUE(held);
  Sleep(300);
  auto later = Find(run.child, down);
  ASSERT_TRUE(later);
  EXPECT_TRUE(held->x == later->x && held->y == later->y) << "moved on while held";
  // Released over it, or off it at a top corner far from it.
  int off_x = held->x > sway_.width() / 2 ? 0 : sway_.width() - 1;
  pointer_.MoveTo(drag_off ? off_x : held->x + 25, drag_off ? 0 : held->y + 25);
  pointer_.Button(BTN_LEFT, false);
  auto released = Clock::now();
  Rest();
  EXPECT_TRUE(Shows(up, *held));
  EXPECT_EQ(run.child.WaitExit(4000), 0);
  auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - released).count();
  EXPECT_GE(took, 950);
  EXPECT_LE(took, 2500);
}

INSTANTIATE_TEST_SUITE_P(Native, Press, testing::Values(false, true), [](const auto& info) {
  return info.param ? "ReleasedOff" : "ReleasedOver";
});

// The card at 200, 107, its picture crisp at the output's scale, and a left click on it ends the
// program; nothing else of the program on the screen (no frame, tile or pixel of its toplevel).
class Scaled : public Native, public testing::WithParamInterface<double> {};

TEST_P(Scaled, CardStandsAt200By107AloneAndAClickEndsIt) {
  Start(GetParam());
  if (IsSkipped()) return;
  StartPointer();
  Program run(sway_, {"-c"});
  const Picture card = LoadBmp("AboutCard.bmp");
  auto found = Find(run.child, card);
  ASSERT_TRUE(found) << "no card on the screen";
  EXPECT_EQ(found->x, 200);
  EXPECT_EQ(found->y, 107);
  // Once sway has mapped the toplevel too, nothing else has changed.
  ASSERT_TRUE(Eventually(
      [&] { return sway_.Msg("-t get_tree").find("\"pocklewit\"") != std::string::npos; }, 3000));
  Sleep(300);
  auto shot = sway_.Screenshot();
  ASSERT_TRUE(shot);
  double s = sway_.scale();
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
  pointer_.MoveTo(found->x + 240, found->y + 190);
  pointer_.Button(BTN_LEFT, true);
  pointer_.Button(BTN_LEFT, false);
  EXPECT_EQ(run.child.WaitExit(3000), 0);
}

// The held button, crisp at the output's scale.
TEST_P(Scaled, HeldButtonIsCrisp) {
  Start(GetParam());
  if (IsSkipped()) return;
  StartPointer();
  Program run(sway_, {});
  ASSERT_TRUE(PressIt(run.child)) << "the button never showed pressed";
  auto held = Find(run.child, LoadBmp("ButtonDown.bmp"));
  EXPECT_TRUE(held) << "the pressed button is not its picture enlarged";
  pointer_.Button(BTN_LEFT, false);
  EXPECT_EQ(run.child.WaitExit(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(Native, Scaled, testing::Values(1.0, 1.5, 2.0), [](const auto& info) {
  return "Scale" + std::to_string(int(info.param * 100));
});

// One entry in sway's list of windows, titled Pocklewit under the desktop file's app id; sway's
// close of it ends the program with 0.
class Listed : public Native, public testing::WithParamInterface<Mode> {};

TEST_P(Listed, AsPocklewitAndItsCloseEndsItWithZero) {
  Start();
  if (IsSkipped()) return;
  Program run(sway_, GetParam().args);
  ASSERT_TRUE(Find(run.child, LoadBmp(GetParam().picture))) << "nothing on the screen";
  std::string tree;
  ASSERT_TRUE(Eventually(
      [&] {
        return (tree = sway_.Msg("-t get_tree")).find("\"app_id\": \"pocklewit\"") !=
               std::string::npos;
      },
      3000))
      << tree;
  size_t views = 0;
  for (size_t at = 0; (at = tree.find("\"app_id\": \"pocklewit\"", at)) != std::string::npos; at++)
    views++;
  EXPECT_EQ(views, 1u);
  EXPECT_NE(tree.find("\"name\": \"Pocklewit\""), std::string::npos) << tree;
  EXPECT_NE(sway_.Msg("'[app_id=\"pocklewit\"] kill'").find("true"), std::string::npos);
  EXPECT_EQ(run.child.WaitExit(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(Native, Listed, testing::Values(kButton, kCard),
                         [](const auto& info) { return std::string(info.param.name); });

// Which backend runs: Wayland's where the compositor offers the layer shell, X11's (through
// Xwayland) where the variable forces it; either way the card shows at its place.
class Choice : public Native, public testing::WithParamInterface<const char*> {};

TEST_P(Choice, ShowsTheCardThroughTheBackendChosen) {
  Start();
  if (IsSkipped()) return;
  std::string forced = GetParam();
  Program run(sway_, {"-c"},
              forced.empty() ? std::map<std::string, std::string>{}
                             : std::map<std::string, std::string>{{"POCKLEWIT_BACKEND", forced}});
  auto found = Find(run.child, LoadBmp("AboutCard.bmp"));
  ASSERT_TRUE(found) << "no card on the screen";
  EXPECT_EQ(found->x, 200);
  EXPECT_EQ(found->y, 107);
  std::string tree;
  ASSERT_TRUE(Eventually(
      [&] { return (tree = sway_.Msg("-t get_tree")).find("Pocklewit") != std::string::npos; },
      3000));
  bool x11 = forced == "x11";
  EXPECT_EQ(tree.find("\"shell\": \"xwayland\"") != std::string::npos, x11) << tree;
  EXPECT_EQ(tree.find("\"shell\": \"xdg_shell\"") != std::string::npos, !x11) << tree;
}

INSTANTIATE_TEST_SUITE_P(Native, Choice, testing::Values("", "wayland", "x11"),
                         [](const auto& info) {
                           return std::string(*info.param ? info.param : "unset");
                         });

// A backend that cannot run where it is forced, or a name that is none, ends the program with 1
// and a line on stderr that says why.
TEST(Forced, BackendThatCannotRunEndsItWithOne) {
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
