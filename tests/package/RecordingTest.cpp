// What make run writes where there is no display: pocklewit-record plays a game of the built
// program on its own Xvfb into a GIF. Read back frame by frame, it must show what a person
// would have seen, at the speed it happened.
#include <gif_lib.h>

#include <algorithm>

#include "Servers.h"

namespace {

using namespace support;

// One frame of the GIF as shown (the frames before it painted underneath), and how long it
// stays, in hundredths of a second.
struct Shown {
  Picture screen;
  int delay = 0;
};

std::vector<Shown> ReadGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) {
    ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(error);
    return {};
  }
  std::vector<Shown> frames;
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << path << " does not decode: " << GifErrorString(gif->Error);
  } else {
    Picture screen{gif->SWidth, gif->SHeight,
                   std::vector<std::uint32_t>(gif->SWidth * gif->SHeight)};
    for (int i = 0; i < gif->ImageCount; i++) {
      const SavedImage& img = gif->SavedImages[i];
      const GifImageDesc& d = img.ImageDesc;
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      for (int y = 0; y < d.Height; y++)
        for (int x = 0; x < d.Width; x++) {
          const GifColorType& c = map->Colors[img.RasterBits[y * d.Width + x]];
          screen.px[(d.Top + y) * screen.width + d.Left + x] = c.Red << 16 | c.Green << 8 | c.Blue;
        }
      GraphicsControlBlock gcb = {};
      DGifSavedExtensionToGCB(gif, i, &gcb);
      frames.push_back({screen, gcb.DelayTime});
    }
  }
  DGifCloseFile(gif, &error);
  return frames;
}

// Whether `pic` is on `screen` with its top-left corner at x, y, maybe partly off the screen (a
// turning button is, by up to 9 pixels): at least half of it showing, and of that nine pixels
// in ten alike (the drawn pointer may lie over it). Alike, not equal: a GIF frame has at most
// 256 colours, and the button's lettering has more.
bool At(const Picture& screen, const Picture& pic, int x, int y) {
  auto differs = [&](int i, int j) {
    int sx = x + i, sy = y + j;
    if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) return -1;
    std::uint32_t a = screen.px[sy * screen.width + sx], b = pic.px[j * pic.width + i];
    for (int shift : {16, 8, 0})
      if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > 24) return 1;
    return 0;
  };
  // A few pixels first, to pass over most places quickly.
  int wrong = 0;
  for (int j = 4; j < pic.height; j += pic.height / 4)
    for (int i = 4; i < pic.width; i += pic.width / 4) wrong += differs(i, j) == 1;
  if (wrong > 3) return false;
  int shown = 0;
  wrong = 0;
  for (int j = 0; j < pic.height; j++)
    for (int i = 0; i < pic.width; i++)
      if (int d = differs(i, j); d >= 0) shown++, wrong += d;
  return shown * 2 >= pic.width * pic.height && wrong * 10 <= shown;
}

std::optional<std::pair<int, int>> Find(const Picture& screen, const Picture& pic) {
  for (int y = -pic.height / 2; y < screen.height - pic.height / 2; y++)
    for (int x = -pic.width / 2; x < screen.width - pic.width / 2; x++)
      if (At(screen, pic, x, y)) return std::pair(x, y);
  return std::nullopt;
}

TEST(Recording, ShowsTheGameAtItsRealSpeed) {
  std::string gif = testing::TempDir() + "pocklewit-recording.gif";
  std::remove(gif.c_str());
  auto started = Clock::now();
  Child rec(Command{.argv = {POCKLEWIT_RECORD, POCKLEWIT_BUILT, gif}, .capture_stderr = true});
  ASSERT_EQ(rec.WaitExit(60000), 0) << rec.Stderr();
  double wall_cs = std::chrono::duration<double>(Clock::now() - started).count() * 100;
  auto frames = ReadGif(gif);
  ASSERT_GT(frames.size(), 10u);

  // What each frame shows: U (raised button), D (pressed button), C (the card), - (nothing).
  Picture up = LoadBmp("ButtonUp.bmp"), down = LoadBmp("ButtonDown.bmp");
  Picture card = LoadBmp("AboutCard.bmp");
  std::string story;
  std::vector<std::pair<int, int>> where;
  for (const Shown& f : frames) {
    auto u = Find(f.screen, up), d = u ? std::nullopt : Find(f.screen, down);
    bool c = At(f.screen, card, 200, 107);
    story += u ? 'U' : d ? 'D' : c ? 'C' : '-';
    where.push_back(u ? *u : d ? *d : std::pair(-1, -1));
  }
  // Bouncing, pressed, released, ended; the card, ended.
  size_t ups = story.find_first_not_of('U');
  ASSERT_NE(ups, std::string::npos) << story;
  std::string rest = story.substr(ups);
  EXPECT_TRUE(rest.starts_with("DU-")) << story;
  EXPECT_NE(rest.find("-C"), std::string::npos) << story;
  EXPECT_EQ(story.back(), '-') << story;

  // At least two seconds of bouncing, one frame per tick: each 10 pixels on from the last on
  // both axes, each shown for about the 50 ms of a tick.
  ASSERT_GE(ups, 40u) << story;
  std::vector<int> delays;
  for (size_t i = 1; i < ups; i++) {
    EXPECT_EQ(std::abs(where[i].first - where[i - 1].first), 10) << "frame " << i;
    EXPECT_EQ(std::abs(where[i].second - where[i - 1].second), 10) << "frame " << i;
    delays.push_back(frames[i].delay);
  }
  std::sort(delays.begin(), delays.end());
  EXPECT_EQ(delays[delays.size() / 2], 5);
  // Pressed where it stopped; the end a second after the release.
  EXPECT_EQ(where[ups], where[ups - 1]);
  EXPECT_EQ(where[ups + 1], where[ups]);
  EXPECT_NEAR(frames[ups + 1].delay, 100, 5);
  // All of it takes as long as it took.
  int total = 0;
  for (const Shown& f : frames) total += f.delay;
  EXPECT_LE(total, wall_cs);
  EXPECT_GE(total, wall_cs - 150);
}

}  // namespace
