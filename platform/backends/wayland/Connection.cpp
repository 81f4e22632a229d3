// The connection: the library loaded, the globals bound, the outputs and which of them is the
// screen, the end when the connection is lost; and what the backend hands over that needs no
// compositor (the command line, the resources, the clock).
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Arguments.h"
#include "Clock.h"
#include "Embedded.h"
#include "SetUpLimit.h"
#include "WaylandBackend.h"

namespace backend::wayland {
namespace {

// The highest version of each interface that the backend speaks.
std::uint32_t Bind(std::uint32_t offered, std::uint32_t ours) { return std::min(offered, ours); }

// The cast is unchecked, so `interface` has to be the one that describes T. `version` may not
// exceed what the compositor offered, or it ends the connection with a protocol error.
template <class T>
T* BindGlobal(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
              std::uint32_t version) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, version));
}

}  // namespace

// Connect binds the globals, FindScreen then needs the compositor and layer shell among them,
// hence the order. Either one fills `why` when it fails, and the early return lets the destructor
// take down whatever was built so far.
std::unique_ptr<WaylandBackend> WaylandBackend::Open(std::string* why) {
  if (!LoadLibrary(why)) return nullptr;
  std::unique_ptr<WaylandBackend> b(new WaylandBackend);
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // The name serves only the message of the time limit; wayland-0 is what the library itself tries
  // when the variable is unset.
  LimitSetUp("Wayland display", name && *name ? name : "wayland-0");
  bool up = b->Connect(why) && b->FindScreen(why);
  // Called on failure as well: the caller may go on with X11, and an alarm still running would end
  // that process.
  SetUpAnswered();
  if (!up) return nullptr;
  // Without a descriptor to spare for it (ulimit -n), the wait counts from the last clock read.
  b->timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  return b;
}

// What the library holds of ours is freed with it, on our side only: the compositor lets go of
// the rest when the connection ends.
WaylandBackend::~WaylandBackend() {
  if (timer >= 0) close(timer);
  // Without a display Connect got no further than its first step, so there are no proxies to free.
  if (!display) return;
  auto drop = [](auto*& proxy) {
    if (proxy) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
    proxy = nullptr;
  };
  for (Win& win : wins) drop(win.fraction), drop(win.viewport), drop(win.layer), drop(win.surface);
  drop(app_decoration), drop(app_toplevel), drop(app_xdg), drop(app_surface);
  for (wl_buffer* b : buffers) drop(b);
  for (auto& out : outputs) drop(out->xdg), drop(out->output);
  drop(pointer), drop(seat), drop(compositor), drop(shm), drop(layer_shell), drop(wm_base);
  drop(viewporter), drop(fractions), drop(xdg_outputs), drop(decorations), drop(primary);
  drop(registry);
  // Last, because the proxies belong to the display and cannot be destroyed once it is gone.
  wl_display_disconnect(display);
}

// Global runs inside the round trips below and fills the members; afterwards only the interfaces
// the backend cannot do without are checked. The viewporter, fractional scales, xdg outputs,
// decorations, primary output and seat may stay null.
bool WaylandBackend::Connect(std::string* why) {
  display = wl_display_connect(nullptr);
  if (!display) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    *why = std::string("cannot connect to the Wayland display \"") + (name ? name : "") +
           "\": " + std::strerror(errno);
    return false;
  }
  // Static, as are the other listeners here: the library keeps the pointer to the table, not a
  // copy of it.
  static const wl_registry_listener registry_listener = {
      .global =
          [](void* self, wl_registry*, std::uint32_t name, const char* interface,
             std::uint32_t version) {
            static_cast<WaylandBackend*>(self)->Global(name, interface, version);
          },
      .global_remove = [](void*, wl_registry*, std::uint32_t) {},
  };
  registry = wl_display_get_registry(display);
  // Added before the first round trip, since events that arrive with no listener are lost. The
  // listener holds `this`, so the object must stay at its address.
  wl_registry_add_listener(registry, &registry_listener, this);
  // The globals, then what the outputs and the primary output's name say of themselves.
  if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
    *why = "the Wayland compositor ended the connection at start";
    return false;
  }
  // Null when no such global was announced. Open then fails, and Choose turns to X11 unless
  // Wayland was forced.
  if (!layer_shell) {
    *why = "the Wayland compositor offers no layer shell (zwlr_layer_shell_v1)";
    return false;
  }
  if (!compositor || !shm || !wm_base) {
    *why = "the Wayland compositor lacks wl_compositor, wl_shm or xdg_wm_base";
    return false;
  }
  return true;
}

// Called for each global in whatever order the compositor lists them, so no branch may count on
// another having run. `name` is the number to bind by; `interface` tells what it is.
void WaylandBackend::Global(std::uint32_t name, const char* interface, std::uint32_t version) {
  std::string_view is(interface);
  if (is == wl_compositor_interface.name) {
    // The lower of the two versions: 6 offered gives 4, 3 offered gives 3.
    compositor =
        BindGlobal<wl_compositor>(registry, name, &wl_compositor_interface, Bind(version, 4));
  } else if (is == wl_shm_interface.name) {
    shm = BindGlobal<wl_shm>(registry, name, &wl_shm_interface, 1);
  } else if (is == wl_seat_interface.name && !seat) {
    // Only the first seat is bound; a further one matches no branch and is ignored.
    seat = BindGlobal<wl_seat>(registry, name, &wl_seat_interface, Bind(version, 3));
    static const wl_seat_listener seat_listener = {
        .capabilities =
            [](void* self, wl_seat*, std::uint32_t caps) {
              static_cast<WaylandBackend*>(self)->SeatChanged(caps);
            },
        .name = [](void*, wl_seat*, const char*) {},
    };
    // The capabilities come in answer to the bind, so SeatChanged can run within Connect, before
    // the screen is known.
    wl_seat_add_listener(seat, &seat_listener, this);
  } else if (is == wl_output_interface.name) {
    AddOutput(name, version);
  } else if (is == zwlr_layer_shell_v1_interface.name) {
    layer_shell = BindGlobal<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface,
                                                  Bind(version, 4));
  } else if (is == xdg_wm_base_interface.name) {
    wm_base = BindGlobal<xdg_wm_base>(registry, name, &xdg_wm_base_interface, 1);
    static const xdg_wm_base_listener ping = {
        .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) {
          // A compositor that gets no pong takes the program for hung.
          xdg_wm_base_pong(base, serial);
        }};
    xdg_wm_base_add_listener(wm_base, &ping, this);
  } else if (is == wp_viewporter_interface.name) {
    viewporter = BindGlobal<wp_viewporter>(registry, name, &wp_viewporter_interface, 1);
  } else if (is == wp_fractional_scale_manager_v1_interface.name) {
    fractions = BindGlobal<wp_fractional_scale_manager_v1>(
        registry, name, &wp_fractional_scale_manager_v1_interface, 1);
  } else if (is == zxdg_output_manager_v1_interface.name) {
    xdg_outputs = BindGlobal<zxdg_output_manager_v1>(
        registry, name, &zxdg_output_manager_v1_interface, Bind(version, 3));
    // Catches up on outputs listed before this manager; those listed later are watched from
    // AddOutput.
    for (auto& out : outputs) WatchOutput(*out);
  } else if (is == zxdg_decoration_manager_v1_interface.name) {
    decorations = BindGlobal<zxdg_decoration_manager_v1>(registry, name,
                                                         &zxdg_decoration_manager_v1_interface, 1);
  } else if (is == kde_primary_output_v1_interface.name) {
    primary =
        BindGlobal<kde_primary_output_v1>(registry, name, &kde_primary_output_v1_interface, 1);
    static const kde_primary_output_v1_listener primary_listener = {
        .primary_output = [](void* self, kde_primary_output_v1*, const char* output) {
          // May arrive before or after the outputs tell their own names, so the two are compared
          // only in FindScreen.
          static_cast<WaylandBackend*>(self)->primary_name = output;
        }};
    kde_primary_output_v1_add_listener(primary, &primary_listener, this);
  }
}

void WaylandBackend::AddOutput(std::uint32_t name, std::uint32_t version) {
  auto out = std::make_unique<Output>();
  out->global = name;
  // The scale event came with version 2; an output bound at 1 keeps the scale it starts with.
  out->output = BindGlobal<wl_output>(registry, name, &wl_output_interface, Bind(version, 2));
  static const wl_output_listener output_listener = {
      .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                     std::int32_t, const char*, const char*, std::int32_t) {},
      .mode =
          [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
             std::int32_t) {
            // An output may list several modes. The current one is in hardware pixels, unlike the
            // logical size from WatchOutput: 3840 wide at scale 2 is 1920 logical.
            if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
            auto* out = static_cast<Output*>(data);
            out->mode_width = width, out->mode_height = height;
          },
      .done = [](void*, wl_output*) {},
      .scale = [](void* data, wl_output*,
                  std::int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); },
      .name = nullptr,  // from version 4, not bound
      .description = nullptr,
  };
  // The listener keeps the bare address of the Output. It stays right as `outputs` grows, because
  // the list holds pointers and the Output itself does not move.
  wl_output_add_listener(out->output, &output_listener, out.get());
  outputs.push_back(std::move(out));
  if (xdg_outputs) WatchOutput(*outputs.back());
}

// The source of an output's logical size and name, the two things FindScreen matches by. A manager
// of version 1 sends no name, so no output can then be matched to the primary one.
void WaylandBackend::WatchOutput(Output& out) {
  // Asking twice would overwrite the first xdg output and leave it without an owner.
  if (out.xdg) return;
  out.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_outputs, out.output);
  static const zxdg_output_v1_listener xdg_listener = {
      .logical_position = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
      .logical_size =
          [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            auto* out = static_cast<Output*>(data);
            out->width = width, out->height = height;
          },
      .done = [](void*, zxdg_output_v1*) {},
      .name = [](void* data, zxdg_output_v1*,
                 const char* name) { static_cast<Output*>(data)->name = name; },
      .description = [](void*, zxdg_output_v1*, const char*) {},
  };
  zxdg_output_v1_add_listener(out.xdg, &xdg_listener, &out);
}

// Takes the size from the primary output where its name and logical size are known, and otherwise
// measures it with a surface that the compositor places itself.
bool WaylandBackend::FindScreen(std::string* why) {
  for (const auto& out : outputs)
    if (!primary_name.empty() && out->name == primary_name) screen_output = out.get();
  if (screen_output && screen_output->width > 0 && screen_output->height > 0) {
    screen = {screen_output->width, screen_output->height};
    scale_output = screen_output;
    return true;
  }
  // Also forgets an output that matched by name but told no size, so screen_output is null
  // whenever the size comes from the probe.
  screen_output = nullptr;
  // A surface that asks for the whole of the output it is put on, with no place reserved by
  // panels: its first configure has the output's size. It is never shown.
  struct Probe {
    std::uint32_t width = 0, height = 0;
    bool configured = false, closed = false;
  } probe;
  static const zwlr_layer_surface_v1_listener probe_listener = {
      .configure =
          [](void* data, zwlr_layer_surface_v1*, std::uint32_t, std::uint32_t width,
             std::uint32_t height) {
            auto* p = static_cast<Probe*>(data);
            p->width = width, p->height = height, p->configured = true;
          },
      .closed = [](void* data,
                   zwlr_layer_surface_v1*) { static_cast<Probe*>(data)->closed = true; },
  };
  wl_surface* surface = wl_compositor_create_surface(compositor);
  zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
      layer_shell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "pocklewit");
  zwlr_layer_surface_v1_add_listener(layer, &probe_listener, &probe);
  // No size is set, which the protocol allows only with opposite edges anchored: the compositor
  // then fills in both width and height.
  zwlr_layer_surface_v1_set_anchor(
      layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // With 0 the surface would be kept clear of panels: 1080 high with a panel of 30 would measure
  // 1050.
  zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
  // The commit carries no buffer: it asks for the first configure, before which none may be
  // attached. As no buffer follows, the configure is not acknowledged either.
  wl_surface_commit(surface);
  // Configured in answer to the commit: a compositor that has not after a few round trips will
  // not.
  for (int tries = 0; tries < 4 && !probe.configured && !probe.closed; tries++)
    if (wl_display_roundtrip(display) < 0) break;
  // Both go before the return, since the listener points at the local `probe`; the layer surface
  // goes first, as it is the role of the other.
  zwlr_layer_surface_v1_destroy(layer);
  wl_surface_destroy(surface);
  // A width or height of 0 in a configure leaves the size to the program, so it says nothing about
  // the output.
  if (!probe.configured || !probe.width || !probe.height) {
    *why = "the Wayland compositor has no output to show a layer surface on";
    return false;
  }
  screen = {static_cast<int>(probe.width), static_cast<int>(probe.height)};
  // Its scale: that of the first output of that size, else of the first one.
  for (const auto& out : outputs)
    if (!scale_output && out->width == screen.width && out->height == screen.height)
      scale_output = out.get();
  // Reached when no output told a logical size equal to the probe's, as without an xdg output
  // manager. With no outputs at all scale_output stays null.
  if (!scale_output && !outputs.empty()) scale_output = outputs.front().get();
  return true;
}

// Nothing can be shown or asked any more: the one thing left is to say so and end.
void WaylandBackend::LostConnection() {
  // An errno value, 0 if the library noted no error; a breach of the protocol shows as EPROTO.
  int error = wl_display_get_error(display);
  std::fprintf(stderr, "pocklewit: the connection to the Wayland compositor is lost%s%s\n",
               error ? ": " : "", error ? std::strerror(error) : "");
  std::exit(1);
}

Backend::CommandLine WaylandBackend::Command() { return Arguments(); }

std::optional<std::span<const std::byte>> WaylandBackend::Resource(std::string_view name) {
  return FindEmbedded(name);
}

// Kept as well as returned: where there is no `timer`, the wait counts from last_now, so a clock
// read that went around this method would not move its start.
std::chrono::nanoseconds WaylandBackend::Now() { return last_now = MonotonicNow(); }

}  // namespace backend::wayland
