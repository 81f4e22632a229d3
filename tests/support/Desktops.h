// The real desktops people use, started headless for the tests: a Wayland compositor with its
// Xwayland, or an X window manager (and panel) on an Xvfb of our own. Each is one row of the
// table in Desktops.cpp, with how it starts and its quirks; the rest is shared: our connection
// to its X server, and what the desktop offers a person (its screen, its list of windows, its
// close, a screenshot).
#pragma once

#include <X11/keysym.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Servers.h"

namespace support {

class Desktop;

// One desktop: its name, how it starts, and its quirks.
struct DesktopKind {
  // As the test names give it.
  const char* name;
  // What must be installed for it.
  std::vector<std::string> programs;
  // A Wayland compositor: how it starts (until its Xwayland's display is known).
  std::string (Desktop::*compositor)() = nullptr;
  // Else the X window manager on an Xvfb of our own, and a panel beside it.
  std::vector<std::string> manager = {};
  std::vector<std::string> panel = {};
  // Files it reads from its user's configuration, put there first: where from, and where to
  // under the configuration directory.
  std::vector<std::pair<std::string, std::string>> config = {};
  // A second, smaller monitor on the left of the primary one, so that the program's screen
  // starts at 320,0.
  bool left_monitor = false;
  // It composites the screen once it has set up: before that the screen shows the bare root.
  bool composites = false;
  // It composites the root as it is, our grey with it.
  bool shows_root = false;
  // A panel of its own takes part of the screen once it is up.
  bool has_panel = false;
  // It binds its keys (Alt+F4) a while after it comes up, with a grab on the root: a case that
  // presses them waits for the grab. (A grab of ours, made to learn that, would take the keys
  // from a desktop that binds them otherwise.)
  bool binds_keys_late = false;
  // Its close binding: the modifiers held, then the key.
  std::vector<KeySym> close_keys = {XK_Alt_L, XK_F4};
  // Where its pager draws the workspaces and their windows, screen-relative.
  std::optional<Rect> pager = std::nullopt;
  // Where its overview draws the active workspace with its windows, screen-relative.
  std::optional<Rect> overview = std::nullopt;
  // GNOME Shell: it needs a system bus beside its session bus (both ours here), starts in its
  // overview, and is asked over its bus to leave it.
  bool gnome_shell = false;
  // sway: its X server belongs to its unprivileged user; it lists its windows, closes them and
  // shows its screen through its own tools (swaymsg, grim).
  bool sway = false;

  bool wayland() const { return compositor != nullptr; }
  // Whether we can read what its primary monitor shows: the X root on an X window manager, the
  // compositor's output on sway and GNOME Shell.
  bool can_screenshot() const { return !wayland() || sway || gnome_shell; }
};

void PrintTo(const DesktopKind* kind, std::ostream* os);

// A window of the program, as the X server has it.
struct Found {
  Window window;
  Rect place;  // root-relative
  bool unmanaged;
};

class Desktop {
 public:
  // Every desktop the tests know.
  static const std::vector<DesktopKind>& Kinds();

  // Sizes that are not multiples of ten, so that every run turns past at least one edge per
  // axis.
  static constexpr int kWidth = 643, kHeight = 487;

  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  ~Desktop();

  // Starts the desktop; an empty string once it runs, else why it could not.
  std::string Start(const DesktopKind& kind);

  const DesktopKind& kind() const { return *kind_; }
  Display* dpy() { return dpy_; }
  Window root() const { return root_; }
  // The primary monitor, root-relative: the program's screen.
  const Rect& screen() const { return screen_; }
  // `r` relative to the primary monitor.
  Rect OnScreen(Rect r) const;

  // The program's viewable windows: those of class "Pocklewit".
  std::vector<Found> ProgramWindows();
  // The program's viewable window of that size, once there is one (and while `program` runs).
  std::optional<Found> Find(Child& program, int width, int height, int ms = 15000);
  // Whether the program has shown a window of its own (of any size) while it runs.
  bool Appeared(Child& program);
  // What the program has on the screen, for messages.
  std::string Describe();

  // What the primary monitor shows, where the kind can_screenshot(); else nothing.
  std::optional<Picture> Screenshot();
  // The part of the primary monitor left to windows, screen-relative: panels take the rest (as
  // the window manager says, else as the panels' struts say).
  Rect WorkArea();

  // Whether the desktop lists windows for a task bar: sway's own tree of views (its
  // _NET_CLIENT_LIST holds unmanaged windows too), elsewhere _NET_CLIENT_LIST.
  bool HasClientList();
  // The titles of sway's views of class "Pocklewit".
  std::vector<std::string> SwayViews();
  // The program's windows in _NET_CLIENT_LIST.
  std::vector<Window> ListedProgramWindows();
  // Whether the desktop's window manager says it supports `atom`.
  bool Supports(const char* atom);
  // The desktop's own close, as its task bar or a command would give it; false where it has
  // none we can reach.
  bool Close();
  bool HasCloseCommand() { return kind_->sway || Supports("_NET_CLOSE_WINDOW"); }
  // Shows GNOME Shell's overview, or leaves it; an empty string once it has, else why not.
  std::string ShowOverview(bool shown);

  std::optional<std::vector<long>> Property(Window w, const char* name, Atom type) {
    return support::Property(dpy_, w, name, type);
  }
  std::optional<std::string> Text(Window w, const char* name, const char* type) {
    return support::Text(dpy_, w, name, type);
  }

 private:
  // The compositors.
  std::string StartMutterWayland();
  std::string StartKwinWayland();
  std::string StartSway();
  std::string StartWeston();
  std::string StartGnomeShellWayland();
  // An X window manager, and a panel where there is one, on an Xvfb of our own.
  std::string StartOnXvfb();

  // A private environment for the desktop: its own runtime, configuration and data directories;
  // what it says goes to its log.
  Child Spawn(const std::vector<std::string>& argv, std::map<std::string, std::string> env = {});
  Child AsNobody(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  std::string Log() const { return dir_ + "/desktop.log"; }
  // Why the desktop did not start, with the last thing it said.
  std::string WithLog(const std::string& why);
  // A Wayland socket name of this desktop's own.
  std::string Socket() const { return "wayland-" + dir_.substr(dir_.rfind('-') + 1); }
  // A script the compositor starts as its client: it writes down the displays it was given.
  std::string Reporter();
  std::string ReadReport();
  // Waits until the window manager runs and frames a new window; panels take their place.
  std::string WaitForManager();
  // The primary RandR monitor (else the first; else the X screen), root-relative.
  Rect PrimaryMonitor();
  void Collect(Window w, std::vector<Found>& found);
  std::string SwayMsg(const std::string& args);
  // Our own buses for GNOME Shell, its settings, and the environment it is given for them.
  std::string StartBuses(std::map<std::string, std::string>& env);
  // Asks GNOME Shell's D-Bus interface; what gdbus says.
  std::string ShellCall(const std::string& args);
  // Waits until GNOME Shell has shown its overview at start, and has it leave it.
  std::string LeaveOverview();

  const DesktopKind* kind_ = nullptr;
  std::string dir_, display_, xauthority_, wayland_;
  std::unique_ptr<Session> xvfb_;  // the X server of an X window manager
  Child system_bus_, session_bus_, desktop_, panel_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  Rect screen_;
};

}  // namespace support
