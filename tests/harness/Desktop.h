// The real desktops people use, started headless: a Wayland compositor with its Xwayland, or an
// X window manager (and panel, or compositing manager) on an Xvfb of our own, or a bare Xvfb.
// Each is one row of the table in DesktopTable.cpp, with how it starts and what it does as
// capabilities and quirks named by what they mean; the desktop suite runs on the rows it tests,
// the benchmark on the rows it measures. The rest is shared: our connection to its X server, and
// what the desktop offers a person (its screen, its list of windows, its close, a screenshot).
#pragma once

#include <X11/keysym.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Process.h"
#include "Screen.h"

namespace harness {

struct DesktopKind;

// The program's display backends, as a row's cases run it: X11 (on a Wayland compositor through
// its Xwayland), or natively on Wayland.
enum Backend : unsigned { kX11 = 1, kWayland = 2 };

// A window of the program, as the X server has it.
struct Found {
  Window window;
  Rect place;  // root-relative
  bool unmanaged;
};

class Desktop {
 public:
  // Every desktop the harness knows.
  static const std::vector<DesktopKind>& Kinds();
  // The row of that name; none if there is no such row.
  static const DesktopKind* Kind(const std::string& name);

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

  // What the program is given beside DISPLAY to run with `backend` here: on a Wayland
  // compositor, its socket, and for X11 the choice of X11 forced where the compositor offers
  // the layer shell (elsewhere the program chooses X11 itself).
  std::map<std::string, std::string> ProgramEnv(Backend backend) const;
  // The path of a Wayland compositor's socket, for a client of the tests' own.
  std::string WaylandSocket() const { return dir_ + "/" + wayland_; }
  // The output's scale where the compositor takes one at start (takes_scale), set before Start;
  // the output is then the table's size in logical pixels, made up to a whole size in device
  // pixels too.
  void SetScale(double scale) { scale_ = scale; }
  double scale() const { return scale_; }
  // A Wayland compositor's first output, at 0, 0, as it is started, in logical pixels: what the
  // native backend takes for the screen. (KWin's Xwayland tells its monitor 640 pixels wide.)
  Rect FirstOutput() const;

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

  // Whether the desktop lists windows for a task bar: its own list, else _NET_CLIENT_LIST.
  bool HasClientList();
  // The titles of the program's entries in the desktop's own list (own_list).
  std::vector<std::string> OwnList();
  // The program's windows in _NET_CLIENT_LIST.
  std::vector<Window> ListedProgramWindows();
  // Whether the desktop's window manager says it supports `atom`.
  bool Supports(const char* atom);
  // The desktop's own close, as its task bar or a command would give it; false where it has
  // none we can reach.
  bool Close();
  bool HasCloseCommand();
  // Shows the overview, or leaves it, asked over the desktop's bus; an empty string once it
  // has, else why not.
  std::string ShowOverview(bool shown);

  std::optional<std::vector<long>> Property(Window w, const char* name, Atom type) {
    return harness::Property(dpy_, w, name, type);
  }
  std::optional<std::string> Text(Window w, const char* name, const char* type) {
    return harness::Text(dpy_, w, name, type);
  }

  // The desktops' own ways to start, read their screens, list and close windows, for the rows
  // of the table (DesktopTable.cpp), in Compositors.cpp and DesktopQueries.cpp.
  std::string StartMutterWayland();
  std::string StartKwinWayland();
  std::string StartSway();
  std::string StartWeston();
  std::string StartGnomeShellWayland();
  std::string StartOnXvfb();
  std::string StartEnlightenment();
  std::optional<Picture> RootScreenshot();
  std::optional<Picture> GrimScreenshot();
  std::optional<Picture> ShellScreenshot();
  std::optional<Picture> KwinScreenshot();
  std::vector<std::string> SwayViews();
  bool SwayKill();
  bool EnlightenmentClose();

 private:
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
  // Waits until the window manager runs and frames a new window, the compositing manager has
  // taken the screen; panels take their place.
  std::string WaitForManager();
  // The primary RandR monitor (else the first; else the X screen), root-relative.
  Rect PrimaryMonitor();
  void Collect(Window w, std::vector<Found>& found);
  std::string SwayMsg(const std::string& args);
  // A screenshot as a binary PPM, as a compositor's tool writes it.
  static std::optional<Picture> FromPpm(const std::string& ppm);
  // Our own buses for GNOME Shell and its settings, for all that the desktop starts.
  std::string StartBuses();
  // Asks GNOME Shell's D-Bus interface; what gdbus says.
  std::string ShellCall(const std::string& args);
  // Waits until GNOME Shell has shown its overview at start, and has it leave it.
  std::string LeaveOverview();

  const DesktopKind* kind_ = nullptr;
  std::string dir_, display_, xauthority_, wayland_;
  std::string bus_;  // the session bus a compositor's client is given
  Child shooter_;    // KWin's screenshots (KwinScreenshot), and our end of its socket
  int shooter_fd_ = -1;
  double scale_ = 1;
  Child xvfb_;  // the X server of an X window manager
  Child system_bus_, session_bus_, desktop_, panel_;
  std::map<std::string, std::string> buses_;  // what a desktop is given to find our buses
  Display* dpy_ = nullptr;
  Window root_ = 0;
  Rect screen_;
};

// One desktop: its name, how it starts, and what it does.
struct DesktopKind {
  // As the test names and the benchmark's list give it.
  const char* name;
  // What must be installed for it.
  std::vector<std::string> programs;
  // How it starts, until its X server's display is known: a Wayland compositor has a function
  // of its own; by default, `manager` and `panel` on an Xvfb of our own.
  std::string (Desktop::*start)() = &Desktop::StartOnXvfb;
  // The X window manager (none: a bare X server), and what runs beside it: a panel, or a
  // compositing manager.
  std::vector<std::string> manager = {};
  std::vector<std::string> panel = {};
  // Files it reads from its user's configuration, put there first: where from, and where to
  // under the configuration directory.
  std::vector<std::pair<std::string, std::string>> config = {};
  // It names itself on the root (_NET_SUPPORTING_WM_CHECK), as EWMH asks; a manager older than
  // that (twm) is known to run by its framing a new window alone.
  bool names_itself = true;
  // The backends the desktop suite runs the program with on it.
  unsigned backends = kX11;
  // Whether the desktop suite runs on it, and whether the benchmark measures it by default.
  bool tested = true;
  bool benched = false;
  // A second, smaller monitor on the left of the primary one, so that the program's screen
  // starts at 320,0.
  bool left_monitor = false;
  // It composites the screen once it has set up: before that the screen shows the bare root.
  bool composites = false;
  // It composites the root as it is, our grey with it.
  bool shows_root = false;
  // For a while after it comes up, it takes the pointer over every window (Enlightenment's
  // compositor, until it lets the pointer through to the windows it shows): it is waited for.
  bool takes_pointer_at_start = false;
  // A panel of its own takes part of the screen once it is up.
  bool has_panel = false;
  // It binds its keys (Alt+F4) a while after it comes up, with a grab on the root: a case that
  // presses them presses them again until they take effect.
  bool binds_keys_late = false;
  // Its close binding: the modifiers held, then the key; none where it has no close key that
  // XTest reaches (a Wayland compositor's own bindings take no X input).
  std::vector<KeySym> close_keys = {XK_Alt_L, XK_F4};
  // It needs a system bus beside its session bus, both ours, and its settings in a keyfile of
  // ours (no banners, no animations).
  bool needs_buses = false;
  // It starts in its overview, which it shows and leaves when asked over its bus.
  bool overview_over_bus = false;
  // The part of the screen left to windows, screen-relative, where its panel tells no one
  // (neither _NET_WORKAREA nor a strut).
  std::optional<Rect> work_area = std::nullopt;
  // Where its pager draws the workspaces and their windows, screen-relative.
  std::optional<Rect> pager = std::nullopt;
  // Where its overview draws the active workspace with its windows, screen-relative.
  std::optional<Rect> overview = std::nullopt;
  // How what its primary monitor shows is read: the X root, or through the compositor's own
  // interface; none where there is no way here (the root of an Xwayland shows nothing).
  std::optional<Picture> (Desktop::*screenshot)() = &Desktop::RootScreenshot;
  // Where its _NET_CLIENT_LIST lists unmanaged windows too: its own list of the program's
  // entries, by title, which is what a task bar there shows.
  std::vector<std::string> (Desktop::*own_list)() = nullptr;
  // Where it closes windows through its own command, not a task bar's request: that command.
  bool (Desktop::*own_close)() = nullptr;
  // It offers the layer shell: there the program runs natively on Wayland unless told not to.
  bool layer_shell = false;
  // It takes its output's scale at start (Desktop::SetScale).
  bool takes_scale = false;
  // It shows an X window of Xwayland at the opacity the X11 backend gives its windows there
  // (254 / 255, for no shadow from mutter): each colour within a step of its own, darker, or
  // lighter where what is behind it is (Plasma's wallpaper).
  bool dims_xwayland = false;

  bool can_screenshot() const { return screenshot != nullptr; }
};

void PrintTo(const DesktopKind* kind, std::ostream* os);

}  // namespace harness
