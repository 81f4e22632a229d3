// Preloaded into the program by the end-to-end tests: the call to XCreatePixmap numbered
// $POCKLEWIT_FAIL_PIXMAP asks the X server for a pixmap larger than it can make, and the server
// answers BadAlloc, as it does when it runs out of memory.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>

extern "C" Pixmap XCreatePixmap(Display* dpy, Drawable d, unsigned width, unsigned height,
                                unsigned depth) {
  using Create = Pixmap (*)(Display*, Drawable, unsigned, unsigned, unsigned);
  static auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "XCreatePixmap"));
  static int calls = 0;
  const char* fail = std::getenv("POCKLEWIT_FAIL_PIXMAP");
  if (fail && ++calls == std::atoi(fail)) width = height = 65535;
  return real(dpy, d, width, height, depth);
}
