// Preloaded into the program by the end-to-end tests: the CreatePixmap request numbered
// $POCKLEWIT_FAIL_PIXMAP asks the X server for a pixmap larger than it can make, and the server
// answers BadAlloc, as it does when it runs out of memory.
//
// The program's xcb is linked into it, so the request is caught where it leaves the process: in
// the writes to the X connections, followed request by request (the first write on a
// connection is its set-up, no request).
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kCreatePixmap = 53;

struct Stream {
  bool set_up = false;     // the set-up is sent
  std::uint64_t left = 0;  // bytes of a request that began in an earlier write
};
Stream streams[1024];
int pixmaps = 0;

// Follows the requests in the `n` bytes of `data` from `s` on, and returns where the stream
// stands after them. With `seen`, counts the pixmaps there, and makes the one to fail too large.
Stream Follow(Stream s, std::uint8_t* data, std::size_t n, int* seen) {
  if (!s.set_up) {
    s.set_up = true;  // the set-up goes in one write
    return s;
  }
  if (s.left >= n) {
    s.left -= n;
    return s;
  }
  std::size_t at = s.left;
  while (at + 4 <= n) {
    std::uint16_t length;
    std::memcpy(&length, data + at + 2, 2);
    std::uint64_t words = length;
    if (!length) {  // a big request: its length in the next four bytes
      if (at + 8 > n) break;
      std::uint32_t big;
      std::memcpy(&big, data + at + 4, 4);
      words = big;
    }
    if (!words) break;
    if (seen && data[at] == kCreatePixmap) {
      const char* fail = std::getenv("POCKLEWIT_FAIL_PIXMAP");
      if (++*seen == (fail ? std::atoi(fail) : 0) && at + 16 <= n)
        std::memset(data + at + 12, 0xFF, 4);  // 65535 x 65535
    }
    std::uint64_t size = words * 4;
    if (at + size > n) {
      s.left = at + size - n;
      return s;
    }
    at += size;
  }
  s.left = 0;
  return s;
}

}  // namespace

extern "C" ssize_t writev(int fd, const iovec* iov, int count) {
  using Writev = ssize_t (*)(int, const iovec*, int);
  static auto real = reinterpret_cast<Writev>(dlsym(RTLD_NEXT, "writev"));
  if (fd < 0 || fd >= 1024) return real(fd, iov, count);
  std::vector<std::uint8_t> data;
  for (int i = 0; i < count; i++) {
    auto* base = static_cast<const std::uint8_t*>(iov[i].iov_base);
    data.insert(data.end(), base, base + iov[i].iov_len);
  }
  int seen = pixmaps;
  Follow(streams[fd], data.data(), data.size(), &seen);
  iovec one = {data.data(), data.size()};
  ssize_t n = real(fd, &one, 1);
  // Where the stream stands is what was written of it: a write cut short is sent again.
  if (n > 0) {
    streams[fd] = Follow(streams[fd], data.data(), static_cast<std::size_t>(n), nullptr);
    pixmaps = seen;
  }
  return n;
}

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static auto real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  if (fd >= 0 && fd < 1024) streams[fd] = {};
  return real(fd);
}
