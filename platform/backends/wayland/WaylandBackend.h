// The Wayland backend, for compositors that offer the layer shell (KDE's KWin, sway and the
// wlroots family). Its one class is shared by the files of this directory, each holding one
// concern:
//   Library.*       libwayland-client, loaded only when this backend starts
//   Protocols.h     the protocols spoken, their calls through the loaded library
//   Connection.cpp  the connection, the globals, the outputs and the screen, the lost connection
//   Windows.cpp     the program's windows as layer surfaces, the application's toplevel
//   Pictures.cpp    pictures in shared memory at the output's scale
//   Input.cpp       the seat's pointer: presses, releases, the pointer taken away
//   Events.cpp      the moves committed once a tick, and the wait
//   MessageBox.cpp  the box: the X11 backend's, where an X server is reachable; else stderr
//
// The same model as the X11 backend's, in Wayland's words. The program's windows are layer
// surfaces on the top layer, anchored to the top-left corner of the screen's output, their
// margins the place, so that they stand exactly where the program puts them, past the edges
// too. The application's entry in the task bar is an xdg_toplevel titled with the application's
// title, under the desktop file's app id, that shows nothing: a transparent pixel that takes no
// input, drawn by the client (no frame), of a fixed size, so that tiling compositors float it.
// It takes the close requests.
//
// Places and sizes are Wayland's logical pixels, the platform's own; only pictures are made at
// the output's scale, by Scale.h's rules: the compositor's preferred fractional scale where it
// tells one, else the output's mode over its logical size, shown through a viewport where the
// compositor has viewports, else the output's whole scale as the buffer's scale.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Backend.h"
#include "Protocols.h"
#include "Scale.h"

namespace backend::wayland {

struct Output {
  wl_output* output = nullptr;
  std::uint32_t global = 0;
  zxdg_output_v1* xdg = nullptr;
  std::string name;                     // its connector, "HEADLESS-1"
  int scale = 1;                        // its whole scale
  int mode_width = 0, mode_height = 0;  // its current mode, in device pixels
  int width = 0, height = 0;            // its logical size
};

// One of the program's windows; its WindowId is its place in the list, from 1.
struct Win {
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;  // from Show on
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fraction = nullptr;
  int x = 0, y = 0, width = 0, height = 0;  // as the program gave them
  bool shown = false;
  bool configured = false;     // the compositor has configured it: it may show a buffer
  bool moved = false;          // its margins changed since the last commit
  bool sized = false;          // its size changed since the last commit
  bool dirty = false;          // something waits for the next commit
  const Output* on = nullptr;  // the output it entered last
  int preferred = 0;           // the compositor's preferred scale, in 120ths, where it tells one
  int painted_dpi = 0;         // the scale of the buffer attached last
  Size picture;
  std::vector<std::uint32_t> pixels;  // as the program gave them
};

class WaylandBackend final : public Backend {
 public:
  // The backend on the compositor of WAYLAND_DISPLAY; nothing where there is none, or it offers
  // no layer shell, with why not in `why`.
  static std::unique_ptr<WaylandBackend> Open(std::string* why);
  ~WaylandBackend() override;

  CommandLine Command() override;
  std::optional<std::span<const std::byte>> Resource(std::string_view name) override;
  Size ScreenSize() override { return screen; }
  std::chrono::nanoseconds Now() override;
  void SetAppTitle(const std::string& title) override;
  void SetAppIcon(PixelView) override {}  // the desktop file's: the app id names it
  WindowId CreateWindow(int left, int top, int width, int height, bool border,
                        const std::string& caption) override;
  void SetBorder(WindowId, bool) override {}  // layer surfaces have none
  void SetBounds(WindowId window, int left, int top, int width, int height) override;
  void SetPixels(WindowId window, PixelView pixels) override;
  void Show(WindowId window) override;
  void SetCapture(WindowId, bool) override {}  // a press holds the pointer for its surface
  std::optional<Event> Wait(std::optional<std::chrono::nanoseconds> deadline) override;
  void MessageBox(const std::string& caption, const std::string& text) override;

 private:
  WaylandBackend() = default;

  // ---- the connection, the globals, the outputs and the screen (Connection.cpp) ----
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  zwlr_layer_shell_v1* layer_shell = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractions = nullptr;
  zxdg_output_manager_v1* xdg_outputs = nullptr;
  zxdg_decoration_manager_v1* decorations = nullptr;
  kde_primary_output_v1* primary = nullptr;
  std::string primary_name;
  std::vector<std::unique_ptr<Output>> outputs;
  // The output the program's windows go on: the primary one where the compositor names it, else
  // none, for the compositor to choose; and the one taken for its scale until a window enters.
  const Output* screen_output = nullptr;
  const Output* scale_output = nullptr;
  Size screen;
  std::chrono::nanoseconds last_now{};

  bool Connect(std::string* why);
  void Global(std::uint32_t name, const char* interface, std::uint32_t version);
  void AddOutput(std::uint32_t name, std::uint32_t version);
  void WatchOutput(Output& out);
  // The screen: the primary output, else the size of the area a layer surface gets where the
  // client names no output.
  bool FindScreen(std::string* why);
  [[noreturn]] void LostConnection();

  // ---- the windows and the application's toplevel (Windows.cpp) ----
  std::string title;
  std::vector<Win> wins;
  wl_surface* app_surface = nullptr;
  xdg_surface* app_xdg = nullptr;
  xdg_toplevel* app_toplevel = nullptr;
  zxdg_toplevel_decoration_v1* app_decoration = nullptr;
  bool app_painted = false;

  Win* Find(WindowId id) { return id >= 1 && id <= (int)wins.size() ? &wins[id - 1] : nullptr; }
  WindowId IdOf(const wl_surface* surface) const;
  void MakeLayer(Win& win);
  void MakeAppToplevel();
  void LayerConfigured(zwlr_layer_surface_v1* layer, std::uint32_t serial);
  void Entered(wl_surface* surface, wl_output* output);

  // ---- pictures (Pictures.cpp) ----
  // The scale `win`'s picture is made at, as dots per inch.
  int DpiOf(const Win& win) const;
  // Attaches `win`'s picture at its scale, for the next commit.
  void Paint(Win& win);
  // The same from an event's listener, which must not throw through the library: a picture that
  // cannot be made is thrown by the wait that dispatched the event.
  void Repaint(Win& win);
  std::optional<Refused> refused;
  // A buffer of `width` x `height` pixels holding `pixels`, freed once the compositor lets it go.
  wl_buffer* MakeBuffer(const std::uint32_t* pixels, int width, int height, bool alpha);
  std::set<wl_buffer*> buffers;  // not yet let go

  // ---- input (Input.cpp) ----
  wl_pointer* pointer = nullptr;
  WindowId pointer_on = 0;                  // the window under the pointer, 0 if none of ours
  wl_fixed_t pointer_x = 0, pointer_y = 0;  // relative to that window
  unsigned held = 0;                        // the buttons down on our windows, as ShiftBits
  std::deque<Event> ready;

  void SeatChanged(std::uint32_t capabilities);
  void Button(std::uint32_t button, std::uint32_t state);
  void Left(wl_surface* surface);

  // ---- the wait (Events.cpp) ----
  int timer = -1;
  std::optional<std::chrono::nanoseconds> armed;

  // Commits what changed in each window since the last commit: a tick's two moves go in one.
  void Commit();
  void Dispatch();

  friend struct Listeners;
};

// An X11 backend for the message box, where DISPLAY reaches an X server; else nothing. A display
// that does not answer ends the program as the X11 backend's own does, `unsaid` said first.
Backend* X11ForBox(const std::string& unsaid);

}  // namespace backend::wayland
