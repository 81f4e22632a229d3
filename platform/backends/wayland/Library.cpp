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
  // Gathered apart from `wl`, so that a missing function leaves it as it was.
  Library found;
  // Each function's name and where its address goes.
  struct Entry {
    const char* name;
    void** slot;
  };
// `found.name` needs the plain names, which Protocols.h would turn into macros.
#define WAYLAND_ENTRY(name) {#name, reinterpret_cast<void**>(&found.name)},
  const Entry entries[] = {WAYLAND_FUNCTIONS(WAYLAND_ENTRY)};
#undef WAYLAND_ENTRY
  for (const Entry& e : entries)
    if (!(*e.slot = dlsym(lib, e.name))) {
      *why = std::string("libwayland-client.so.0 has no ") + e.name;
      dlclose(lib);
      return false;
    }
  // The library stays open: closing it could unmap what the pointers lead to.
  wl = found;
  return true;
}

}  // namespace backend::wayland
