// The X11 backend, Xlib called directly; its class is shared by the files of this directory:
// X11Backend.cpp (the connection, the windows, input), MessageBox.cpp (the box) and
// Extensions.cpp (the few extension requests it makes).
//
// The application owns two kinds of window, as on Windows. The application window is the one a
// window manager manages and a task bar lists: titled with the application's title, with its
// icon, it takes the focus and the close requests, and shows nothing. The program's own windows
// are unmanaged (override-redirect), so that they stand exactly where the program puts them,
// past the screen's edges too, on every desktop.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Backend.h"

namespace backend::x11 {

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The primary display: RandR's monitor marked primary (else its first), else Xinerama's first
// head, else the whole screen.
Area PrimaryMonitor(Display* dpy, int screen);
// Gives `w` an empty input shape (clicks pass through it), and an empty bounding shape too (not
// a pixel drawn) if `bounding`.
void ClearShape(Display* dpy, Window w, bool bounding);

enum {
  kProtocols,
  kDeleteWindow,
  kPing,
  kNetWmName,
  kNetWmIconName,
  kUtf8String,
  kNetWmIcon,
  kNetWmPid,
  kMotifHints,
  kNetWmType,
  kNetWmTypeNormal,
  kNetWmTypeDialog,
  kNetWmTypeUtility,
  kNetWmState,
  kNetWmStateModal,
  kNetWmStateSkipTaskbar,
  kNetWmStateSkipPager,
  kCompositor,  // _NET_WM_CM_Sn: owned while a compositing manager runs
  kLocaleName,  // asked for by XSetWMProperties: interned here with the others in one trip
  kAtomCount
};

// How a window's pixels are stored and shown.
struct Look {
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
};

struct Win {
  Window w = 0;
  int x = 0, y = 0, width = 0, height = 0;  // as the program gave them
  long mask = 0;                            // the events selected
  bool shown = false;
};

class X11Backend final : public Backend {
 public:
  X11Backend();

  CommandLine Command() override;
  std::optional<std::span<const std::byte>> Resource(std::string_view name) override;
  Size ScreenSize() override;
  std::chrono::nanoseconds Now() override;
  void SetAppTitle(const std::string& title) override;
  void SetAppIcon(PixelView icon) override;
  WindowId CreateWindow(int left, int top, int width, int height, bool border,
                        const std::string& caption) override;
  void SetBorder(WindowId window, bool border) override;
  void SetBounds(WindowId window, int left, int top, int width, int height) override;
  void SetPixels(WindowId window, PixelView pixels) override;
  void Show(WindowId window) override;
  void SetCapture(WindowId window, bool on) override;
  std::optional<Event> Wait(std::optional<std::chrono::nanoseconds> deadline) override;
  void MessageBox(const std::string& caption, const std::string& text) override;

 private:
  static inline X11Backend* self = nullptr;  // for the error handler
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  Atom atoms[kAtomCount] = {};
  Look plain;   // the screen's default visual: the message box
  Look opaque;  // the program's windows: 32-bit with alpha where the server has it
  std::optional<Area> monitor;
  std::string title;
  std::vector<long> icon;  // as _NET_WM_ICON holds it
  Window app = 0;          // the application window, made with the first of ours
  bool app_shown = false;
  std::vector<Win> wins;
  unsigned held = 0;   // the buttons down over our windows, as ShiftBits
  bool still = false;  // whether our windows are watched for being destroyed
  std::deque<Event> pending;
  // A creation request the server refused since the last Check(): its request code and error.
  int refused_request = 0, refused_error = 0;
  // Colours allocated on a colour-mapped screen, and its cells once they ran out.
  std::map<std::uint32_t, unsigned long> colours;
  std::vector<XColor> cells;

  const Area& Monitor();
  Win* Find(WindowId id) { return id >= 1 && id <= (int)wins.size() ? &wins[id - 1] : nullptr; }
  WindowId IdOf(Window w);
  int PollConnection(int timeout);
  // Throws if the server refused a creation request since the last check; `what` names it.
  void Check(const std::string& what);

  void MakeApp();
  void ShowApp();
  // The names, class, hints, protocols and icon of a window that a window manager manages.
  void SetManaged(Window w, const std::string& name, int x, int y, int width, int height,
                  Atom type);
  void SetNames(Window w, const std::string& name);
  void SetIcon(Window w);
  void SetAtom(Window w, int property, int value);
  void SetBackground(Window w, const Look& look, PixelView p);
  unsigned long PixelOf(const Look& look, std::uint32_t argb);

  // Selects on each window of ours what the state of the buttons and of the motion ask for.
  void Select();
  void Hold(unsigned now);
  void Watch(bool on);
  bool AnswerPing(const XEvent& ev);
  std::optional<Event> Translate(const XEvent& ev);
  // A close request for our window `id`; the application window's closes the main window, the
  // first one made.
  Event Close(WindowId id) const;
};

}  // namespace backend::x11
