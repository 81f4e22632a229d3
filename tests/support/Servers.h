// X servers of the tests' own: an Xvfb (with openbox, or icewm, where a case asks for a window
// manager), or two monitors as the heads of one Xinerama screen (Xephyr in an Xvfb); the program
// started on it, and our connection to read back what a user sees. And the Wine set-up around
// them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Input.h"
#include "Modes.h"
#include "Picture.h"
#include "Process.h"
#include "Wine.h"
#include "XServer.h"

namespace support {

using namespace harness;

// The command that starts the program, as words: $POCKLEWIT_CMD split at spaces (e.g.
// "wine /path/Pocklewit.exe"), else the binary built beside the tests.
std::vector<std::string> ProgramCommand();
// The same with `args` after it.
std::vector<std::string> ProgramCommand(const std::vector<std::string>& args);
// Whether the program is the Windows build, started by wine.
bool RunsUnderWine();
// Whether the program is the Linux build.
bool RunsNative();

// kIcewm: a window manager whose frames are override-redirect, with a task bar of its own.
enum class Wm { kNone, kOpenbox, kIcewm };

const char* WmName(Wm wm);
void PrintTo(Wm wm, std::ostream* os);

// One X server, optionally with a window manager, the program on it, and our connection. The
// program's window is the one Find found last.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // An Xvfb of `width` x `height` x `depth`, with `wm` ready to manage windows.
  bool Start(int width, int height, Wm wm, int depth = 24);
  // Two monitors side by side, `left` and `right` (as WxH), as the heads of one Xinerama screen:
  // Xephyr in an Xvfb of its own. `extra` goes on Xephyr's command line.
  bool StartTwoHeads(int left_w, int left_h, int right_w, int right_h,
                     const std::vector<std::string>& extra = {});

  // The preamble of most cases: an Xvfb of `width` x `height` with `wm`, the program started in
  // `mode` on it, and its window found; a failure that says which step failed, and why.
  testing::AssertionResult StartProgram(const Mode& mode, Wm wm = Wm::kNone, int width = 640,
                                        int height = 480);

  // Starts the program with `args`.
  void Launch(const std::vector<std::string>& args);
  // Starts `command` in the program's stead, on this display.
  void Run(Command command);
  // Ends the X server under the program, our own connection first.
  void KillServer();

  // The program's window of that size, once it is viewable (nothing after half a minute: Wine
  // on a fresh wineserver starts several processes first, which takes long on a busy machine).
  Window Find(int width, int height);
  // A viewable dialog (a message box) of the program's named `name`, once there is one within
  // `ms`.
  Window FindBox(const std::string& name, int ms = 5000);
  // Why Find found nothing: whether the program still runs, and the named windows there are.
  std::string Missing();
  // Whether the window last found has left the screen within `ms`.
  bool Gone(int ms);
  // Waits until the window lies at least `margin` pixels inside the screen.
  bool WaitInside(int margin);
  // The window that owns the program's window (WM_TRANSIENT_FOR): the application's, which has
  // the task bar entry; 0 if none.
  Window Owner();

  Rect Place(Window w) { return support::Place(dpy_, w); }
  Rect Place() { return Place(window_); }
  std::optional<Picture> Pixels() { return support::Pixels(dpy_, window_); }
  std::optional<Picture> Read(Window w, const Rect& r) { return support::Read(dpy_, w, r); }
  testing::AssertionResult Shows(const Picture& want) {
    return support::Shows(dpy_, window_, want);
  }
  bool Managed(Window w) { return support::Managed(dpy_, w); }
  Window TopLevel() { return support::TopLevel(dpy_, window_); }
  std::optional<std::vector<long>> Property(Window w, const char* name, Atom type) {
    return support::Property(dpy_, w, name, type);
  }
  std::optional<std::string> Text(Window w, const char* name, const char* type) {
    return support::Text(dpy_, w, name, type);
  }

  void MoveTo(int x, int y) { support::MoveTo(dpy_, x, y); }
  void Button(unsigned button, bool down) { support::Button(dpy_, button, down); }
  void Key(KeySym sym, bool down) { support::Key(dpy_, sym, down); }
  void PressAtCentre(unsigned button) { support::PressAtCentre(dpy_, window_, button); }
  void SendClose() { SendClose(window_); }
  void SendClose(Window w) { support::SendClose(dpy_, w); }
  void AskManager(Window w, const char* type, const std::vector<long>& data) {
    support::AskManager(dpy_, w, type, data);
  }

  Display* dpy() { return dpy_; }
  Window root() const { return root_; }
  Window window() const { return window_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& display() const { return display_; }
  Child& program() { return program_; }

 private:
  bool Connect(Wm wm);

  int width_ = 0, height_ = 0;
  std::string display_;
  Display* dpy_ = nullptr;
  Window root_ = 0, window_ = 0;
  Child host_, xvfb_, wm_, program_;  // host_: the server a nested one runs in
};

// Under Wine, the set-up every test shares: the environment and our own prefix (never the
// user's; $POCKLEWIT_WINEPREFIX, else one in the build tree), made on first use (~10 s). Why it
// cannot run here (wine or the Windows build missing), or "".
std::string PrepareWine();

}  // namespace support
