// A desktop's scale, for the backends: the platform works in logical pixels, the pixels of a
// desktop at 96 dots per inch; a backend that knows the desktop's own dots per inch turns them
// into device pixels and back with these rules, the same in every backend:
// - A place or a size: the nearest device pixel, a half upwards (logical × scale, rounded). A
//   run of whole logical pixels is then the same run of device pixels wherever it starts: at
//   144 dpi a step of 10 is always 15 device pixels, at 192 dpi always 20.
// - A device position (the pointer) and the screen's size: the logical pixel it falls in
//   (device / scale, rounded down), so that a screen never has a logical pixel it cannot show.
// - A picture: each device pixel the average of the logical pixels it covers, weighted by how
//   much of it each covers. At a whole scale that makes every logical pixel a square block of
//   device pixels, as sharp as it was; at 125, 150 or 175 % only the device pixels that straddle
//   two logical ones are a mix of both (the same as enlarging by the next whole scale in blocks
//   and reducing with an area average), so every line keeps its weight.
// - The application's icon, at the sizes a task bar picks from: each pixel the average of those
//   it stands for where smaller, the nearest one where larger (blocks, at a whole factor).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Backend.h"

namespace backend {

struct Scale {
  static constexpr int kLogicalDpi = 96;
  // The scales displays really have, 100 to 500 % (the range Windows offers): a desktop that
  // claims less is taken at 100 %, one that claims more at 500 %.
  static constexpr int kMaxDpi = 5 * kLogicalDpi;
  int dpi = kLogicalDpi;

  static Scale Of(int dpi) { return {std::clamp(dpi, kLogicalDpi, kMaxDpi)}; }

  bool Unscaled() const { return dpi == kLogicalDpi; }
  int ToDevice(int logical) const {
    return Floor(2LL * logical * dpi + kLogicalDpi, 2LL * kLogicalDpi);
  }
  int ToLogical(int device) const {
    return Floor(static_cast<long long>(device) * kLogicalDpi, dpi);
  }

 private:
  static int Floor(long long a, long long b) {
    return static_cast<int>(a / b - (a % b != 0 && (a < 0) != (b < 0)));
  }
};

// `p` as `width` × `height` device pixels, by the rule above; alpha is averaged as the colours
// are.
inline std::vector<std::uint32_t> Enlarge(PixelView p, int width, int height) {
  std::vector<std::uint32_t> out;
  if (p.width <= 0 || p.height <= 0 || width <= 0 || height <= 0) return out;
  out.resize(static_cast<size_t>(width) * height);
  // Along one axis: device pixel i covers [i·n, (i + 1)·n) in units of which each of the n logical
  // pixels holds `size`: the logical pixels it touches and how much of each.
  struct Span {
    int first, count;
    std::vector<int> weights;
  };
  auto spans = [](int n, int size) {
    std::vector<Span> s(static_cast<size_t>(size));
    for (int i = 0; i < size; i++) {
      long long lo = static_cast<long long>(i) * n, hi = lo + n;
      int first = static_cast<int>(lo / size);
      s[i].first = first;
      for (int j = first; static_cast<long long>(j) * size < hi; j++) {
        long long a = std::max(lo, static_cast<long long>(j) * size);
        long long b = std::min(hi, static_cast<long long>(j + 1) * size);
        s[i].weights.push_back(static_cast<int>(b - a));
      }
      s[i].count = static_cast<int>(s[i].weights.size());
    }
    return s;
  };
  std::vector<Span> xs = spans(p.width, width), ys = spans(p.height, height);
  const std::uint64_t total = static_cast<std::uint64_t>(p.width) * p.height;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const Span &sx = xs[x], &sy = ys[y];
      std::uint32_t argb;
      if (sx.count == 1 && sy.count == 1) {
        argb = p.data[static_cast<size_t>(sy.first) * p.width + sx.first];
      } else {
        std::uint64_t sum[4] = {};
        for (int j = 0; j < sy.count; j++)
          for (int i = 0; i < sx.count; i++) {
            std::uint32_t v = p.data[static_cast<size_t>(sy.first + j) * p.width + sx.first + i];
            std::uint64_t w = static_cast<std::uint64_t>(sx.weights[i]) * sy.weights[j];
            for (int c = 0; c < 4; c++) sum[c] += ((v >> (8 * c)) & 255) * w;
          }
        argb = 0;
        for (int c = 0; c < 4; c++)
          argb |= static_cast<std::uint32_t>((sum[c] + total / 2) / total) << (8 * c);
      }
      out[static_cast<size_t>(y) * width + x] = argb;
    }
  return out;
}

// The icon `p` as `size` × `size` pixels, by the rule above.
inline std::vector<std::uint32_t> IconAt(PixelView p, int size) {
  std::vector<std::uint32_t> out;
  if (p.width <= 0 || p.height <= 0 || size <= 0) return out;
  out.reserve(static_cast<size_t>(size) * size);
  // Along one axis of n pixels: where the run that pixel i stands for begins, for i up to size.
  auto starts = [size](int n) {
    std::vector<int> at(static_cast<size_t>(size) + 1);
    for (int i = 0; i <= size; i++) at[i] = i * n / size;
    return at;
  };
  const std::vector<int> xs = starts(p.width), ys = starts(p.height);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      int x0 = xs[x], x1 = std::max(x0 + 1, xs[x + 1]);
      int y0 = ys[y], y1 = std::max(y0 + 1, ys[y + 1]);
      if (x1 - x0 == 1 && y1 - y0 == 1) {  // the pixel itself, as its average would give it
        out.push_back(p.data[y0 * p.width + x0]);
        continue;
      }
      unsigned long sum[4] = {}, n = 0;
      for (int yy = y0; yy < y1; yy++)
        for (int xx = x0; xx < x1; xx++, n++)
          for (int c = 0; c < 4; c++) sum[c] += (p.data[yy * p.width + xx] >> (8 * c)) & 255;
      std::uint32_t argb = 0;
      for (int c = 0; c < 4; c++)
        argb |= static_cast<std::uint32_t>((sum[c] + n / 2) / n) << (8 * c);
      out.push_back(argb);
    }
  return out;
}

}  // namespace backend
