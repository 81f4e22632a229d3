// Pictures: each one a buffer in shared memory made at the scale of the output the window is
// on, by Scale.h's rules; the compositor keeps it and repaints from it. The memory is the
// compositor's to map: the program lets go of its own mapping as soon as the picture is in.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "WaylandBackend.h"

namespace backend::wayland {
// The compositor's preferred scale where it tells one. Else the output's own: with viewports,
// its mode over its logical size, which is fractional at 125 to 175 %; without, its whole scale.
int WaylandBackend::DpiOf(const Win& win) const {
  if (win.preferred > 0) return std::max(Scale::kLogicalDpi, (win.preferred * 96 + 60) / 120);
  const Output* out = win.on ? win.on : scale_output;
  if (!out) return Scale::kLogicalDpi;
  if (viewporter && out->width > 0 && out->mode_width > 0) {
    // The mode as the output shows it: turned a quarter, it is the other way round.
    int device = out->mode_width;
    if (out->mode_height > 0 && (out->width > out->height) != (out->mode_width > out->mode_height))
      device = out->mode_height;
    long dpi = (2L * Scale::kLogicalDpi * device + out->width) / (2L * out->width);
    if (dpi >= Scale::kLogicalDpi && dpi <= 96 * 16) return static_cast<int>(dpi);
  }
  return Scale::kLogicalDpi * out->scale;
}

void WaylandBackend::SetPixels(WindowId id, PixelView p) {
  Win* win = Find(id);
  if (!win) return;
  win->pixels.assign(p.data, p.data + static_cast<size_t>(std::max(p.width, 0)) *
                                          static_cast<size_t>(std::max(p.height, 0)));
  win->picture = {p.width, p.height};
  if (win->configured) Paint(*win);
}

void WaylandBackend::Paint(Win& win) {
  if (win.picture.width <= 0 || win.picture.height <= 0) return;
  PixelView p = {win.picture.width, win.picture.height, win.pixels.data()};
  Scale scale{DpiOf(win)};
  int whole = 1;  // the buffer's scale
  std::vector<std::uint32_t> device;
  if (!scale.Unscaled()) {
    int width, height;
    if (win.viewport) {
      width = scale.ToDevice(p.width), height = scale.ToDevice(p.height);
    } else {
      whole = std::max(1, scale.dpi / Scale::kLogicalDpi);
      width = p.width * whole, height = p.height * whole;
    }
    device = Enlarge(p, width, height);
    p = {width, height, device.data()};
  }
  wl_buffer* buffer = MakeBuffer(p.data, p.width, p.height, false);
  wl_surface_attach(win.surface, buffer, 0, 0);
  wl_surface_damage_buffer(win.surface, 0, 0, p.width, p.height);
  if (win.viewport) {
    wp_viewport_set_destination(win.viewport, win.picture.width, win.picture.height);
  } else {
    wl_surface_set_buffer_scale(win.surface, whole);
  }
  win.painted_dpi = scale.dpi;
  win.dirty = true;
}

void WaylandBackend::Repaint(Win& win) {
  try {
    Paint(win);
  } catch (const std::exception& e) {
    if (!refused) refused.emplace(e.what(), static_cast<WindowId>(&win - wins.data() + 1), true);
  }
}

wl_buffer* WaylandBackend::MakeBuffer(const std::uint32_t* pixels, int width, int height,
                                      bool alpha) {
  size_t stride = static_cast<size_t>(width) * 4, size = stride * static_cast<size_t>(height);
  auto refuse = [&](const char* what) {
    char text[200];
    std::snprintf(text, sizeof text, "cannot make a picture of %d x %d pixels: %s: %s", width,
                  height, what, std::strerror(errno));
    return std::runtime_error(text);
  };
  int fd = memfd_create("pocklewit-picture", MFD_CLOEXEC);
  if (fd < 0) throw refuse("no shared memory");
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    throw refuse("no room in shared memory");
  }
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    throw refuse("cannot map shared memory");
  }
  // The picture's pixels are the format's as they stand: 0xAARRGGBB, little-endian.
  std::memcpy(map, pixels, size);
  munmap(map, size);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride),
                                alpha ? WL_SHM_FORMAT_ARGB8888 : WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  static const wl_buffer_listener release = {.release = [](void* self, wl_buffer* b) {
    static_cast<WaylandBackend*>(self)->buffers.erase(b);
    wl_buffer_destroy(b);
  }};
  wl_buffer_add_listener(buffer, &release, this);
  buffers.insert(buffer);
  return buffer;
}

}  // namespace backend::wayland
