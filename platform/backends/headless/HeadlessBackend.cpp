/*
 * Plays the desktop for a test: what the program does lands in public fields to read back, and
 * Wait turns scripted input into events while it moves a virtual clock. Both GetBackend functions
 * return the same object, so program and test share it. Calls that act on the system go through
 * Call first, so a hook that throws stops them before they change anything. Window ids are places
 * in `windows` plus one; Get throws std::out_of_range for an id not handed out.
 */
#include "HeadlessBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Embedded.h"

namespace headless {

Backend& GetBackend() {
  static Backend backend;
  return backend;
}

// Assigned over, not replaced, so references from GetBackend stay good; the test's own settings
// (screen, script, hook) go back to their defaults too.
void Backend::Reset() { *this = Backend(); }

std::optional<std::span<const std::byte>> Backend::Resource(std::string_view name) {
  if (auto r = resources.find(name); r != resources.end())
    return std::as_bytes(std::span(r->second.data(), r->second.size()));
  return backend::FindEmbedded(name);
}

void Backend::SetAppTitle(const std::string& title) {
  Call("SetAppTitle");
  appTitle = title;
}

void Backend::SetAppIcon(backend::PixelView icon) {
  Call("SetAppIcon");
  iconWidth = icon.width;
  iconHeight = icon.height;
}

backend::WindowId Backend::CreateWindow(int left, int top, int width, int height, bool border,
                                        const std::string& caption) {
  Call("CreateWindow");
  Window w;
  w.left = left;
  w.top = top;
  w.width = width;
  w.height = height;
  w.border = border;
  w.caption = caption;
  windows.push_back(w);
  return static_cast<backend::WindowId>(windows.size());
}

void Backend::SetBorder(backend::WindowId window, bool border) {
  Call("SetBorder");
  Get(window).border = border;
}

void Backend::SetBounds(backend::WindowId window, int left, int top, int width, int height) {
  Call("SetBounds");
  Window& w = Get(window);
  w.left = left;
  w.top = top;
  w.width = width;
  w.height = height;
  moves.push_back({clock, window, left, top, width, height});
}

void Backend::SetPixels(backend::WindowId window, backend::PixelView pixels) {
  Call("SetPixels");
  Window& w = Get(window);
  w.pixels.assign(pixels.data,
                  pixels.data + static_cast<std::size_t>(pixels.width) * pixels.height);
  w.pixelWidth = pixels.width;
  w.pixelHeight = pixels.height;
  ++w.pictures;
}

void Backend::Show(backend::WindowId window) {
  Call("Show");
  Get(window).shown = true;
}

void Backend::SetCapture(backend::WindowId window, bool on) {
  Call("SetCapture");
  if (on)
    capture = window;
  else if (capture == window)
    capture = 0;
}

backend::WindowId Backend::WindowAt(int x, int y) const {
  // Later windows lie on top, so the search runs from the end. The right and bottom edges are
  // outside: left 10 and width 5 take x from 10 to 14.
  for (std::size_t i = windows.size(); i-- > 0;) {
    const Window& w = windows[i];
    if (w.shown && x >= w.left && x < w.left + w.width && y >= w.top && y < w.top + w.height)
      return static_cast<backend::WindowId>(i + 1);
  }
  return 0;
}

// Delivers scripted input the way a desktop does: a press to the window under the pointer, a
// release to the capturing window or else the one under the pointer, each in that window's
// coordinates at the moment it happens.
std::optional<backend::Event> Backend::Wait(std::optional<std::chrono::nanoseconds> deadline) {
  if (std::exchange(pause, false)) throw Paused();
  Call("Wait");
  std::int64_t limit = horizon;
  // Rounded up: a deadline at 1.2 ms ends the wait at 2. Rounded down, the clock would stop at 1,
  // and a caller waiting again for that deadline would not reach it.
  if (deadline)
    limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(*deadline).count());
  while (!script.empty() && script.front().time <= limit) {
    Input in = script.front();
    script.erase(script.begin());
    // Input scripted for a time already past is delivered now; the clock does not run back.
    clock = std::max(clock, in.time);
    if (in.aim) {
      in.x += Get(in.aim).left;
      in.y += Get(in.aim).top;
    }
    backend::WindowId target = WindowAt(in.x, in.y);
    using Kind = backend::Event::Kind;
    // The window that held the capture is told; with none, target is 0 and the input is dropped
    // below.
    if (in.kind == Kind::CaptureLost) {
      target = capture;
      capture = 0;
    } else if (in.kind == Kind::ButtonUp && capture) {
      target = capture;
    }
    if (!target) continue;
    const Window& w = Get(target);
    backend::Event e;
    e.kind = in.kind;
    e.window = target;
    e.button = in.button;
    e.x = in.x - w.left;
    e.y = in.y - w.top;
    return e;
  }
  // Neither deadline nor horizon sets an end: the run is aborted here instead of hanging.
  if (limit == std::numeric_limits<std::int64_t>::max()) {
    std::fprintf(stderr, "headless: the program waits for input, and none will come\n");
    std::abort();
  }
  clock = std::max(clock, limit);
  return std::nullopt;
}

void Backend::MessageBox(const std::string& caption, const std::string& text) {
  Call("MessageBox");
  boxes.push_back({clock, caption, text});
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
}

}  // namespace headless

backend::Backend& backend::GetBackend() { return headless::GetBackend(); }
