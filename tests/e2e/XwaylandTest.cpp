// The program on mutter as Wayland compositor, with its Xwayland: what mutter's screen shows.
// mutter runs nested (--nested), its screen a window on an Xvfb of our own, read back from there.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

constexpr int kWidth = 640, kHeight = 480;

// Whether each channel of two pixels is within `steps` of the other's.
bool Near(std::uint32_t a, std::uint32_t b, int steps) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > steps) return false;
  return true;
}

// The card and nothing else of the program: no shadow around it. The card is drawn at 254 / 255
// of its colours (the window's opacity: mutter draws a shadow around a wholly opaque one), a
// step off at most.
TEST(OnMutterWayland, TheCardCastsNoShadow) {
  for (const char* program : {"mutter", "dbus-run-session"})
    if (!Installed(program)) GTEST_SKIP() << program << " is not installed";
  Session host;
  ASSERT_TRUE(host.Start(kWidth + 100, kHeight + 100, Wm::kNone));
  char dir_template[] = "/tmp/pocklewit-nested-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const std::string dir = dir_template, gate = dir + "/start";
  struct Removed {
    const std::string& dir;
    ~Removed() { std::filesystem::remove_all(dir); }
  } removed{dir};  // after mutter has ended
  // The program starts once the screen has been read without it.
  std::vector<std::string> argv = {"dbus-run-session",
                                   "--",
                                   "mutter",
                                   "--nested",
                                   "--wayland",
                                   "--wayland-display",
                                   "wayland-" + dir.substr(dir.rfind('-') + 1),
                                   "--",
                                   "sh",
                                   "-c",
                                   "while [ ! -e " + gate + " ]; do sleep 0.05; done; exec \"$@\"",
                                   "sh"};
  for (const std::string& word : ProgramCommand(kCard.args)) argv.push_back(word);
  Child mutter(Command{.argv = argv,
                       .display = host.display(),
                       .env = {{"XDG_RUNTIME_DIR", dir},
                               {"MUTTER_DEBUG_DUMMY_MODE_SPECS",
                                std::to_string(kWidth) + "x" + std::to_string(kHeight)}}});
  // Its screen: its window on ours, once it is drawn and still.
  Window screen = 0;
  Eventually(
      [&] {
        for (Window w : Children(host.dpy(), host.root()))
          if (Place(host.dpy(), w).width == kWidth && Viewable(host.dpy(), w)) screen = w;
        return screen != 0 || !mutter.Running();
      },
      15000, 50);
  if (!screen) GTEST_SKIP() << "mutter cannot run nested here";
  const Rect all{0, 0, kWidth, kHeight};
  // mutter maps its window before its first frame, and the window reads black until that is
  // painted: slowly with an empty shader cache and busy CPUs, as on a new machine. Its screen is
  // drawn once its background is there (black in a few pixels at most, the pointer's), and
  // still once two reads of it 100 ms apart are the same.
  auto painted = [](const Picture& p) {
    return std::count(p.px.begin(), p.px.end(), 0u) * 100 < std::ptrdiff_t(p.px.size());
  };
  auto settled = [&] {
    std::optional<Picture> last;
    for (auto until = Clock::now() + milliseconds(30000); Clock::now() < until; Sleep(100)) {
      auto now = host.Read(screen, all);
      if (now && painted(*now) && last && now->px == last->px) return now;
      last = now;
    }
    return std::optional<Picture>();
  };
  auto before = settled();
  ASSERT_TRUE(before) << "mutter's screen was not drawn and still within 30 s";
  std::ofstream(gate).put('\n');
  const Picture want = LoadBmp(kCard.picture);
  const Rect card = *kCard.place;
  auto shows_card = [&](const Picture& p) {
    for (int y = 0; y < card.height; y++)
      for (int x = 0; x < card.width; x++)
        if (!Near(p.px[(card.y + y) * kWidth + card.x + x], want.px[y * card.width + x], 1))
          return false;
    return true;
  };
  std::optional<Picture> after;
  Eventually([&] { return (after = host.Read(screen, all)) && shows_card(*after); }, 10000, 50);
  ASSERT_TRUE(after && shows_card(*after)) << "the card is not on mutter's screen";
  Sleep(300);  // a shadow comes with the window's first frame, or after it
  after = settled();
  ASSERT_TRUE(after) << "mutter's screen with the card was not still within 30 s";
  EXPECT_TRUE(shows_card(*after));
  int changed = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      bool on_card =
          x >= card.x && x < card.x + card.width && y >= card.y && y < card.y + card.height;
      if (!on_card && !Near(after->px[y * kWidth + x], before->px[y * kWidth + x], 8)) changed++;
    }
  EXPECT_EQ(changed, 0) << "pixels changed around the card: a shadow";
}

}  // namespace
