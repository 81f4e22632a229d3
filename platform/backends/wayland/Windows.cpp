// The windows: the program's own as layer surfaces placed by their margins, their moves kept
// for the next commit, and the application's toplevel that owns the task bar's entry and the
// close.
#include <algorithm>

#include "WaylandBackend.h"

namespace backend::wayland {
namespace {

// The app id: the name of the desktop file, by which task bars find the icon.
constexpr const char* kAppId = "pocklewit";

}  // namespace

void WaylandBackend::SetAppTitle(const std::string& t) {
  title = t;
  if (app_toplevel) xdg_toplevel_set_title(app_toplevel, title.c_str());
}

WindowId WaylandBackend::CreateWindow(int left, int top, int width, int height, bool,
                                      const std::string&) {
  Win win;
  win.x = left, win.y = top, win.width = width, win.height = height;
  win.surface = wl_compositor_create_surface(compositor);
  static const wl_surface_listener surface_listener = {
      .enter =
          [](void* self, wl_surface* surface, wl_output* output) {
            static_cast<WaylandBackend*>(self)->Entered(surface, output);
          },
      .leave = [](void*, wl_surface*, wl_output*) {},
  };
  wl_surface_add_listener(win.surface, &surface_listener, this);
  if (viewporter) win.viewport = wp_viewporter_get_viewport(viewporter, win.surface);
  if (fractions && viewporter) {
    win.fraction = wp_fractional_scale_manager_v1_get_fractional_scale(fractions, win.surface);
    static const wp_fractional_scale_v1_listener fraction_listener = {
        .preferred_scale = [](void* self, wp_fractional_scale_v1* fraction, std::uint32_t scale) {
          auto* b = static_cast<WaylandBackend*>(self);
          for (Win& w : b->wins)
            if (w.fraction == fraction && w.preferred != static_cast<int>(scale)) {
              w.preferred = static_cast<int>(scale);
              if (w.configured) b->Repaint(w);
            }
        }};
    wp_fractional_scale_v1_add_listener(win.fraction, &fraction_listener, this);
  }
  wins.push_back(std::move(win));
  return static_cast<WindowId>(wins.size());
}

WindowId WaylandBackend::IdOf(const wl_surface* surface) const {
  for (size_t i = 0; i < wins.size(); i++)
    if (surface && wins[i].surface == surface) return static_cast<WindowId>(i + 1);
  return 0;
}

// On the top layer: above windows, under full-screen ones and a lock screen. Anchored to the
// top-left corner, with its margins as its place; it reserves no room and moves for no panel's,
// and never takes the keyboard.
void WaylandBackend::MakeLayer(Win& win) {
  win.layer = zwlr_layer_shell_v1_get_layer_surface(layer_shell, win.surface,
                                                    screen_output ? screen_output->output : nullptr,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_TOP, "pocklewit");
  static const zwlr_layer_surface_v1_listener layer_listener = {
      .configure =
          [](void* self, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t,
             std::uint32_t) { static_cast<WaylandBackend*>(self)->LayerConfigured(layer, serial); },
      .closed =
          [](void* self, zwlr_layer_surface_v1* layer) {
            // Its output gone: as good as closed, as a destroyed window on X11.
            auto* b = static_cast<WaylandBackend*>(self);
            for (size_t i = 0; i < b->wins.size(); i++)
              if (b->wins[i].layer == layer) {
                Event e;
                e.kind = Event::Kind::CloseRequest;
                e.window = static_cast<WindowId>(i + 1);
                b->ready.push_back(e);
              }
          },
  };
  zwlr_layer_surface_v1_add_listener(win.layer, &layer_listener, this);
  zwlr_layer_surface_v1_set_size(win.layer, static_cast<std::uint32_t>(std::max(1, win.width)),
                                 static_cast<std::uint32_t>(std::max(1, win.height)));
  zwlr_layer_surface_v1_set_anchor(
      win.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  zwlr_layer_surface_v1_set_exclusive_zone(win.layer, -1);
  zwlr_layer_surface_v1_set_margin(win.layer, win.y, 0, 0, win.x);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      win.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  // Its first commit has no picture: the compositor answers with a configure.
  wl_surface_commit(win.surface);
  win.moved = win.sized = win.dirty = false;
}

void WaylandBackend::LayerConfigured(zwlr_layer_surface_v1* layer, std::uint32_t serial) {
  for (Win& win : wins) {
    if (win.layer != layer) continue;
    // Acknowledged at once; the state it answers is committed already, but for the first
    // picture, which goes with the next commit. (sway configures again after every commit.)
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (!win.configured) {
      win.configured = true;
      Repaint(win);
    }
  }
}

void WaylandBackend::Entered(wl_surface* surface, wl_output* output) {
  Win* win = Find(IdOf(surface));
  if (!win) return;
  for (const auto& out : outputs)
    if (out->output == output) win->on = out.get();
  if (win->configured && DpiOf(*win) != win->painted_dpi) Repaint(*win);
}

void WaylandBackend::SetBounds(WindowId id, int left, int top, int width, int height) {
  Win* win = Find(id);
  if (!win) return;
  bool moved = left != win->x || top != win->y;
  bool sized = width != win->width || height != win->height;
  win->x = left, win->y = top, win->width = width, win->height = height;
  win->moved |= moved, win->sized |= sized;
  win->dirty |= moved || sized;
}

void WaylandBackend::Show(WindowId id) {
  Win* win = Find(id);
  if (!win || win->shown) return;
  win->shown = true;
  MakeLayer(*win);
  if (!app_toplevel) MakeAppToplevel();
}

// A toplevel that shows nothing: a transparent pixel that takes no input, drawn by the client
// itself where the compositor would frame it, its one size fixed so that tiling compositors
// float it rather than give it a tile.
void WaylandBackend::MakeAppToplevel() {
  app_surface = wl_compositor_create_surface(compositor);
  wl_region* nothing = wl_compositor_create_region(compositor);
  wl_surface_set_input_region(app_surface, nothing);
  wl_region_destroy(nothing);
  app_xdg = xdg_wm_base_get_xdg_surface(wm_base, app_surface);
  static const xdg_surface_listener xdg_listener = {
      .configure = [](void* self, xdg_surface* surface, std::uint32_t serial) {
        auto* b = static_cast<WaylandBackend*>(self);
        xdg_surface_ack_configure(surface, serial);
        if (!b->app_painted) {
          static const std::uint32_t transparent = 0;
          try {
            wl_surface_attach(b->app_surface, b->MakeBuffer(&transparent, 1, 1, true), 0, 0);
            wl_surface_damage_buffer(b->app_surface, 0, 0, 1, 1);
            b->app_painted = true;
          } catch (const std::exception& e) {  // no entry in the task bar, said by the wait
            if (!b->refused) b->refused.emplace(e.what(), kMainWindow, true);
          }
        }
        wl_surface_commit(b->app_surface);
      }};
  xdg_surface_add_listener(app_xdg, &xdg_listener, this);
  app_toplevel = xdg_surface_get_toplevel(app_xdg);
  static const xdg_toplevel_listener toplevel_listener = {
      .configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
      .close =
          [](void* self, xdg_toplevel*) {
            // The application's close: the main window's.
            Event e;
            e.kind = Event::Kind::CloseRequest;
            e.window = kMainWindow;
            static_cast<WaylandBackend*>(self)->ready.push_back(e);
          },
      .configure_bounds = nullptr,  // from version 4, not bound
      .wm_capabilities = nullptr,
  };
  xdg_toplevel_add_listener(app_toplevel, &toplevel_listener, this);
  xdg_toplevel_set_title(app_toplevel, title.c_str());
  xdg_toplevel_set_app_id(app_toplevel, kAppId);
  xdg_toplevel_set_min_size(app_toplevel, 1, 1);
  xdg_toplevel_set_max_size(app_toplevel, 1, 1);
  if (decorations) {
    app_decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, app_toplevel);
    zxdg_toplevel_decoration_v1_set_mode(app_decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
  }
  wl_surface_commit(app_surface);
}

}  // namespace backend::wayland
