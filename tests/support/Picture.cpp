#include "Picture.h"

#include <fstream>
#include <iterator>

#include "Process.h"

namespace support {

Picture LoadBmp(const std::string& name) {
  std::string why;
  auto p = ReadBmp(std::string(POCKLEWIT_RESOURCES) + "/" + name, why);
  if (!p) ADD_FAILURE() << why;
  return p.value_or(Picture{});
}

Picture LoadIcon() {
  const std::string path = std::string(POCKLEWIT_RESOURCES) + "/MainIcon.ico";
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return std::uint32_t(d[at]) | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
  };
  // One image: its directory entry, then its header, 16 colours and its 4-bit rows from the
  // bottom up (the mask after them is all opaque).
  constexpr int kSide = 32;
  constexpr size_t kHeader = 40, kPalette = 16 * 4, kRow = kSide / 2;
  if (d.size() < 22 || d[6] != kSide || d[7] != kSide || u32(18) + kHeader > d.size() ||
      d[u32(18) + 14] != 4 || u32(18) + kHeader + kPalette + kRow * kSide > d.size()) {
    ADD_FAILURE() << path << " is not a 32 x 32 icon of 16 colours";
    return {};
  }
  const unsigned char* palette = &d[u32(18) + kHeader];
  const unsigned char* rows = palette + kPalette;
  Picture p{kSide, kSide, std::vector<std::uint32_t>(kSide * kSide)};
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      unsigned char two = rows[(kSide - 1 - y) * kRow + x / 2];
      const unsigned char* c = palette + 4 * (x % 2 ? two & 15 : two >> 4);
      p.px[y * kSide + x] = c[2] << 16 | c[1] << 8 | c[0];
    }
  return p;
}

testing::AssertionResult SamePixels(const std::optional<Picture>& got, const Picture& want) {
  if (!got) return testing::AssertionFailure() << "could not read the window's pixels";
  std::string difference = Difference(*got, want);
  if (difference.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << difference;
}

testing::AssertionResult Shows(Display* dpy, Window w, const Picture& want) {
  for (auto until = Clock::now() + milliseconds(1500);; Sleep(5)) {
    testing::AssertionResult same = SamePixels(Pixels(dpy, w), want);
    if (same || Clock::now() >= until) return same;
  }
}

}  // namespace support
