// Loading libwayland-client (Library.h).
#include "Library.h"

#include <dlfcn.h>

namespace backend::wayland {

Library wl;

bool LoadLibrary(std::string* why) {
  void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    *why = dlerror();
    return false;
  }
  Library found;
#define WAYLAND_FIND(name)                                                \
  found.name = reinterpret_cast<decltype(found.name)>(dlsym(lib, #name)); \
  if (!found.name) {                                                      \
    *why = "libwayland-client.so.0 has no " #name;                        \
    dlclose(lib);                                                         \
    return false;                                                         \
  }
  WAYLAND_FUNCTIONS(WAYLAND_FIND)
#undef WAYLAND_FIND
  wl = found;
  return true;
}

}  // namespace backend::wayland
