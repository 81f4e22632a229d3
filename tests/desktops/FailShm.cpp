// Preloaded into the program by the native Wayland cases: the picture numbered
// $POCKLEWIT_FAIL_SHM (from 1, pictures of more than one pixel) finds no room in shared memory,
// as when /dev/shm is full: its ftruncate fails with ENOSPC.
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

extern "C" int ftruncate(int fd, off_t length) {
  static const int fail = [] {
    const char* n = std::getenv("POCKLEWIT_FAIL_SHM");
    return n ? std::atoi(n) : 0;
  }();
  static int pictures = 0;
  if (length > 4 && ++pictures == fail) {
    errno = ENOSPC;
    return -1;
  }
  static auto real = reinterpret_cast<int (*)(int, off_t)>(dlsym(RTLD_NEXT, "ftruncate"));
  return real(fd, length);
}
