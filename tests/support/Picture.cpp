/*
 * Decodes a BMP into top-down 0xRRGGBB pixels and compares such pictures pixel by pixel. A failed
 * load gives a picture without pixels as well as a test failure, so callers go on with an empty
 * one. A comparison only returns its result and leaves the failing to the caller.
 */
#include "Picture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace support {

Picture LoadBmp(const std::string& name) {
  std::string path = std::string(POCKLEWIT_RESOURCES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return std::uint32_t(d[at]) | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
  };
  Picture p;
  // The length is tested first: the header reads below all lie within these 54 bytes.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || d[28] != 24) {
    ADD_FAILURE() << path << " is not a 24-bit BMP";
    return p;
  }
  p.width = static_cast<int>(u32(18));
  p.height = static_cast<int>(u32(22));
  // Rows are padded to a multiple of four bytes: 50 pixels take 150 bytes, stored as 152.
  size_t off = u32(10), stride = (p.width * 3 + 3) & ~3;
  if (d.size() < off + stride * p.height) {
    ADD_FAILURE() << path << " is cut short";
    return {};
  }
  p.px.resize(p.width * p.height);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      // The file holds its bottom row first and each pixel as blue, green, red.
      const unsigned char* s = &d[off + (p.height - 1 - y) * stride + x * 3];
      p.px[y * p.width + x] = s[2] << 16 | s[1] << 8 | s[0];
    }
  return p;
}

testing::AssertionResult SamePixels(const std::optional<Picture>& got, const Picture& want) {
  if (!got) return testing::AssertionFailure() << "could not read the window's pixels";
  // Equal sizes must be settled first, as one index then serves both pictures.
  if (got->width != want.width || got->height != want.height)
    return testing::AssertionFailure() << "size " << got->width << "x" << got->height;
  int wrong = 0, first = -1;
  for (size_t i = 0; i < want.px.size(); i++)
    if (got->px[i] != want.px[i]) wrong++, first = first < 0 ? static_cast<int>(i) : first;
  if (!wrong) return testing::AssertionSuccess();
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d pixels differ; first at (%d, %d): 0x%06x, expected 0x%06x",
                wrong, first % want.width, first / want.width, got->px[first], want.px[first]);
  return testing::AssertionFailure() << buf;
}

}  // namespace support
