// The program on a desktop at 150, 200 and 500 %, and at an absurd 4000 dpi that it takes as
// 500 %: Xft.dpi in the root's resources on X11 (set with xrdb before it starts, as a desktop or
// a user sets it), LogPixels in the registry under Wine. It works in logical pixels and shows
// them as device pixels: the button 75, 100 or 250 pixels wide, its steps 15, 20 or 50, its
// turning points those of the logical screen; the card at its place times the scale; the
// pictures enlarged crisp; the mouse read back at the scale.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <thread>

#include "Bounce.h"
#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

struct Desk {
  const char* name;
  int dpi;    // what the desktop says
  int shown;  // what the program shows: at most 500 %
};

void PrintTo(const Desk& d, std::ostream* os) { *os << d.name; }

// A logical place or size in device pixels: the nearest, a half upwards.
int Device(int logical, int dpi) {
  return static_cast<int>(std::floor(logical * dpi / 96.0 + 0.5));
}

// Makes the desktop's scale `dpi` for programs started after it on `s`: Xft.dpi in the root's
// resources, or, under Wine, LogPixels in a Wine prefix of that scale's own (made on first use,
// so that the other cases' prefix stays at 96). Why it cannot, or "".
std::string SetScale(Session& s, int dpi) {
  if (RunsUnderWine()) return "";  // done before the server starts (Wine's StopWine)
  if (!Installed("xrdb")) return "xrdb is missing (install x11-xserver-utils)";
  std::string line = "Xft.dpi: " + std::to_string(dpi);
  Child xrdb(
      Command{.argv = {"sh", "-c", "echo '" + line + "' | xrdb -merge"}, .display = s.display()});
  if (xrdb.WaitExit(10000) != 0) return "xrdb failed";
  return "";
}

std::string PrepareWineAt(int dpi) {
  // The shared prefix, as the tests' main set it up.
  static const std::string shared = std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX") : "";
  if (shared.empty()) return "no Wine prefix";
  std::string prefix = shared + "-" + std::to_string(dpi) + "dpi";
  bool fresh = access((prefix + "/system.reg").c_str(), R_OK) != 0;
  setenv("POCKLEWIT_WINEPREFIX", prefix.c_str(), 1);
  if (std::string why = PrepareWine(); !why.empty()) return why;
  // Wine 8 reads the user's Control Panel\Desktop (where winecfg writes it) first.
  if (fresh)
    RunTool({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
             "REG_DWORD", "/d", std::to_string(dpi), "/f"},
            60000);
  StopWine();
  return "";
}

class HiDpi : public testing::TestWithParam<Desk> {
 protected:
  // An Xvfb of `width` x `height` logical pixels at the desk's scale.
  void Start(Session& s, int width, int height) {
    if (RunsUnderWine())
      if (std::string why = PrepareWineAt(GetParam().dpi); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(s.Start(device(width), device(height), Wm::kNone));
    if (std::string why = SetScale(s, GetParam().dpi); !why.empty()) GTEST_SKIP() << why;
  }
  int dpi() const { return GetParam().shown; }
  int device(int logical) const { return Device(logical, dpi()); }
};

// Whether `got` is `want` enlarged by the desk's scale: at a whole scale each pixel a block;
// otherwise each device pixel that lies within one logical pixel is that pixel, and one that
// straddles two or four lies, channel by channel, between them.
testing::AssertionResult Enlarged(const std::optional<Picture>& got, const Picture& want, int dpi) {
  if (!got) return testing::AssertionFailure() << "could not read the window's pixels";
  int w = Device(want.width, dpi), h = Device(want.height, dpi);
  if (got->width != w || got->height != h)
    return testing::AssertionFailure() << "size " << got->width << "x" << got->height;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The logical pixels under device pixel x: [x, x + 1) * 96 / dpi.
      int x0 = x * 96 / dpi, x1 = std::min(want.width - 1, ((x + 1) * 96 - 1) / dpi);
      int y0 = y * 96 / dpi, y1 = std::min(want.height - 1, ((y + 1) * 96 - 1) / dpi);
      std::uint32_t v = got->px[y * w + x];
      for (int shift : {0, 8, 16}) {
        unsigned lo = 255, hi = 0;
        for (int yy = y0; yy <= y1; yy++)
          for (int xx = x0; xx <= x1; xx++) {
            unsigned c = (want.px[yy * want.width + xx] >> shift) & 255;
            lo = std::min(lo, c), hi = std::max(hi, c);
          }
        unsigned c = (v >> shift) & 255;
        if (c < lo || c > hi)
          return testing::AssertionFailure()
                 << "device pixel (" << x << ", " << y << ") is 0x" << std::hex << v
                 << ", not made of logical (" << std::dec << x0 << ".." << x1 << ", " << y0 << ".."
                 << y1 << ")";
      }
    }
  return testing::AssertionSuccess();
}

// Waits for the window to show `want` enlarged (a new picture takes a moment; under Wine a window
// shows black at first).
testing::AssertionResult ShowsEnlarged(Session& s, const Picture& want, int dpi) {
  testing::AssertionResult last = testing::AssertionFailure();
  Eventually([&] { return bool(last = Enlarged(s.Pixels(), want, dpi)); }, 3000, 20);
  return last;
}

// The card at its place and size times the scale, its picture enlarged; a left click on a part
// of it that only a scaled pointer reads as the card's ends the program.
TEST_P(HiDpi, CardStandsAtItsScaledPlaceAndTakesAScaledClick) {
  Session s;
  Start(s, 512, 384);
  if (IsSkipped() || HasFatalFailure()) return;
  s.Launch({"-c"});
  ASSERT_NE(s.Find(device(250), device(200)), 0u) << s.Missing();
  Rect r = s.Place();
  EXPECT_EQ(r.x, device(200));
  EXPECT_EQ(r.y, device(107));
  EXPECT_TRUE(ShowsEnlarged(s, LoadBmp("AboutCard.bmp"), dpi()));
  // Logical (240, 190), near the bottom-right corner: past the card's 250 x 200 if the pointer
  // were not scaled back.
  s.MoveTo(r.x + device(240), r.y + device(190));
  s.Button(1, true);
  Sleep(50);
  s.Button(1, false);
  EXPECT_EQ(s.program().WaitExit(5000), 0);
}

// The button: its device size, steps of 10 logical pixels (15 or 20 device pixels), turning at
// exactly the logical screen's turning points times the scale; pressed and released at the
// device position, it stops, shows its pictures enlarged and ends a second later with 0.
TEST_P(HiDpi, ButtonBouncesInScaledStepsAndEndsASecondAfterItsRelease) {
  const int w = 200, h = 150;  // logical
  Session s;
  Start(s, w, h);
  if (IsSkipped() || HasFatalFailure()) return;
  s.Launch({});
  ASSERT_NE(s.Find(device(50), device(50)), 0u) << s.Missing();
  EXPECT_TRUE(ShowsEnlarged(s, LoadBmp("ButtonUp.bmp"), dpi()));

  std::vector<Sample> run = Track(s.dpy(), s.window(), 3000);
  // Every place a logical one times the scale, and read back as that logical place.
  std::vector<Sample> logical;
  for (const Sample& d : run) {
    Sample l = d;
    l.x = static_cast<int>(std::lround(d.x * 96.0 / dpi()));
    l.y = static_cast<int>(std::lround(d.y * 96.0 / dpi()));
    ASSERT_EQ(device(l.x), d.x) << "not a logical place: left " << d.x;
    ASSERT_EQ(device(l.y), d.y) << "not a logical place: top " << d.y;
    logical.push_back(l);
  }
  // Each axis steps by 10 logical pixels, the same number of device pixels every time.
  const int step = device(10) - device(0);
  EXPECT_EQ(step, 10 * dpi() / 96);
  for (int Sample::*axis : {&Sample::x, &Sample::y}) {
    int odd = 0, steps = 0;
    for (size_t i = 1; i < run.size(); i++)
      if (int d = std::abs(run[i].*axis - run[i - 1].*axis)) steps++, odd += d != step;
    EXPECT_LE(odd * 10, steps) << odd << " of " << steps << " steps were not " << step << " px";
  }
  ExpectBounce(logical, &Sample::x, w, 50, "left");
  ExpectBounce(logical, &Sample::y, h, 50, "top");

  // Pressed where the device pixels are, wholly on the screen: it stops and shows itself
  // pressed.
  ASSERT_TRUE(s.WaitInside(device(20)));
  s.PressAtCentre(1);
  Sleep(100);
  Rect at = s.Place();
  EXPECT_TRUE(ShowsEnlarged(s, LoadBmp("ButtonDown.bmp"), dpi()));
  s.Button(1, false);
  auto released = Clock::now();
  EXPECT_TRUE(ShowsEnlarged(s, LoadBmp("ButtonUp.bmp"), dpi()));
  Rect still = s.Place();
  EXPECT_EQ(still.x, at.x);
  EXPECT_EQ(still.y, at.y);
  std::this_thread::sleep_until(released + milliseconds(800));
  EXPECT_TRUE(s.program().Running()) << "ended before a second had passed";
  std::this_thread::sleep_until(released + milliseconds(1500));
  EXPECT_EQ(s.program().Poll(), 0) << "not ended 1.5 s after the release";
}

// The task bar's icons at the scale: 32 x 32 pixels made 16, 32 (and 48) logical pixels large,
// whole multiples in blocks.
TEST_P(HiDpi, IconsComeAtTheScale) {
  Session s;
  Start(s, 512, 384);
  if (IsSkipped() || HasFatalFailure()) return;
  s.Launch({"-c"});
  ASSERT_NE(s.Find(device(250), device(200)), 0u) << s.Missing();
  Window app = s.Owner();
  ASSERT_NE(app, 0u);
  std::map<long, std::vector<std::uint32_t>> icons;
  Eventually(
      [&] {
        auto all = s.Property(app, "_NET_WM_ICON", XA_CARDINAL).value_or(std::vector<long>{});
        icons.clear();
        for (size_t at = 0; at + 2 <= all.size() && all[at] > 0 && all[at] == all[at + 1];) {
          size_t n = static_cast<size_t>(all[at] * all[at + 1]);
          if (at + 2 + n > all.size()) break;
          icons[all[at]].assign(all.begin() + at + 2, all.begin() + at + 2 + n);
          at += 2 + n;
        }
        return icons.count(device(16)) && icons.count(device(32));
      },
      5000, 20);
  ASSERT_TRUE(icons.count(device(16)) && icons.count(device(32)))
      << "no icon of " << device(16) << " or " << device(32) << " pixels";
  if (RunsNative()) {
    EXPECT_TRUE(icons.count(device(48)));
  }
  if (dpi() != 192) return;
  // At 200 % the small icon is the 32 x 32 pixels themselves, and the large one those pixels in
  // blocks of 2 x 2.
  const auto &small = icons[32], &large = icons[64];
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      ASSERT_EQ(large[y * 64 + x], small[(y / 2) * 32 + x / 2]) << x << "," << y;
}

// The program started with `args`, the X server refusing its first pixmap as when it is out of
// memory: the application-error box it shows, 0 if none.
Window RefusedAtStart(Session& s, const std::vector<std::string>& args) {
  s.Run({.argv = ProgramCommand(args),
         .env = {{"LD_PRELOAD", POCKLEWIT_FAIL_PIXMAP_LIB},
                 {"POCKLEWIT_FAIL_PIXMAP", "1"},
                 {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                 {"LSAN_OPTIONS", "suppressions=" POCKLEWIT_LSAN_SUPPRESSIONS}}});
  return s.FindBox("Application Error");
}

// The longest run of `colour` in `p`, along rows or along columns.
int LongestRun(const Picture& p, std::uint32_t colour, bool rows) {
  int longest = 0;
  for (int a = 0; a < (rows ? p.height : p.width); a++)
    for (int b = 0, run = 0; b < (rows ? p.width : p.height); b++) {
      std::uint32_t v = rows ? p.px[a * p.width + b] : p.px[b * p.width + a];
      run = v == colour ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  return longest;
}

// The application-error box at the scale (the X server refusing the program's first pixmap):
// its stop icon 32 logical pixels across, its OK button 75 x 23, in device pixels.
TEST_P(HiDpi, ErrorBoxComesAtTheScale) {
  Session s;
  Start(s, 640, 480);
  if (IsSkipped() || HasFatalFailure()) return;
  Window box = RefusedAtStart(s, {});
  ASSERT_NE(box, 0u) << s.Missing();
  std::optional<Picture> got;
  // Drawn once it is mapped: the button's outline is there when the picture is.
  Eventually(
      [&] {
        Rect r = s.Place(box);
        got = s.Read(box, {0, 0, r.width, r.height});
        return got && LongestRun(*got, 0x404040, true) > 0;
      },
      3000, 20);
  ASSERT_TRUE(got);
  int left = got->width, right = -1;  // the stop icon's red, across
  for (int y = 0; y < got->height; y++)
    for (int x = 0; x < got->width; x++)
      if (got->px[y * got->width + x] == 0xD42020)
        left = std::min(left, x), right = std::max(right, x);
  EXPECT_EQ(right - left + 1, device(32)) << "the stop icon";
  EXPECT_EQ(LongestRun(*got, 0x404040, true), device(75)) << "the OK button's width";
  EXPECT_EQ(LongestRun(*got, 0x404040, false), device(23)) << "the OK button's height";
  s.SendClose(box);
  EXPECT_EQ(s.program().WaitExit(3000), 1);
}

// At a scale too large for the display (500 % on 640 x 480, the desktop saying 4000 dpi) the
// application-error box still stands wholly on the screen, its OK button on it, and a click on
// that button ends the program with 1.
TEST(HiDpiBox, FitsOnTheScreenWithItsButtonOnIt) {
  Session s;
  ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
  if (std::string why = SetScale(s, 4000); !why.empty()) GTEST_SKIP() << why;
  Window box = RefusedAtStart(s, {"-c"});
  ASSERT_NE(box, 0u) << s.Missing();
  Rect r = s.Place(box);
  EXPECT_GE(r.x, 0);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.x + r.width, 640) << "the box is " << r.width << " wide";
  EXPECT_LE(r.y + r.height, 480) << "the box is " << r.height << " high";
  // The button's dark outline on the screen, as the root shows it: its bottom line the longest
  // run of its colour across, its right edge the longest down (the text has the colour too, in
  // short runs).
  struct Run {
    int at = -1, from = 0, length = 0;
  };
  Run across, down;
  auto longest = [](const Picture& p, bool rows) {
    Run best;
    for (int a = 0; a < (rows ? p.height : p.width); a++)
      for (int b = 0, run = 0; b < (rows ? p.width : p.height); b++) {
        std::uint32_t v = rows ? p.px[a * p.width + b] : p.px[b * p.width + a];
        run = v == 0x404040 ? run + 1 : 0;
        if (run > best.length) best = {a, b - run + 1, run};
      }
    return best;
  };
  Eventually(
      [&] {
        std::optional<Picture> screen = s.Read(s.root(), {0, 0, 640, 480});
        if (!screen) return false;
        across = longest(*screen, true), down = longest(*screen, false);
        return across.length >= 75 && down.length >= 23;
      },
      3000, 20);
  ASSERT_GE(across.length, 75) << "no OK button on the screen";
  ASSERT_GE(down.length, 23) << "no OK button on the screen";
  // Its bottom and right edges on the box, and so on the screen.
  EXPECT_GE(across.from, r.x);
  EXPECT_LE(across.from + across.length, r.x + r.width);
  EXPECT_LT(across.at, r.y + r.height);
  EXPECT_EQ(down.at, across.from + across.length - 1);
  s.MoveTo(across.from + across.length / 2, down.from + down.length / 2);
  s.Button(1, true);
  Sleep(50);
  s.Button(1, false);
  EXPECT_EQ(s.program().WaitExit(3000), 1);
}

INSTANTIATE_TEST_SUITE_P(All, HiDpi,
                         testing::Values(Desk{"At150", 144, 144}, Desk{"At200", 192, 192},
                                         Desk{"At500", 480, 480}, Desk{"At4000", 4000, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
