/*
 * Brings up one desktop out of a table of window managers and compositors, and answers questions
 * about it: where the program's windows are, what the screen shows, how much of it panels leave
 * free. Start runs a launcher that must leave an X display name in display_, opens that display
 * and waits for the manager; dpy_, root_ and screen_ mean nothing to the other methods until it
 * has returned an empty string. Window searches and X properties go through that connection, while
 * sway and GNOME Shell are also asked through their own command-line clients. Each child process
 * gets its runtime, configuration, data and cache directories under dir_, which the destructor
 * removes after ending the processes.
 */
#include "Desktops.h"

#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace support {

namespace {

// The unprivileged user sway runs as (it refuses root).
constexpr int kNobody = 65534;

// The root's colour on an X window manager's Xvfb.
constexpr std::uint32_t kGrey = 0x808080;

// Where GNOME Shell 43's overview draws the active workspace on a screen of our size.
constexpr Rect kGnomeOverview{147, 148, 350, 247};

// GNOME Shell's settings: no banners (it would tell root not to log in as root), no animations.
constexpr const char* kGnomeSettings =
    "[org/gnome/desktop/notifications]\nshow-banners=false\n"
    "[org/gnome/desktop/interface]\nenable-animations=false\n";

std::string Size() {
  return std::to_string(Desktop::kWidth) + "x" + std::to_string(Desktop::kHeight);
}

}  // namespace

// The table is a function-local static, so a reference to one of its kinds stays good for the
// whole run; Start relies on that when it keeps a pointer. A kind either names a compositor method
// that launches it, or gives a manager command line, and perhaps a panel's, for StartOnXvfb to
// run.
const std::vector<DesktopKind>& Desktop::Kinds() {
  static const std::vector<DesktopKind> kinds = {
      {.name = "mutter-wayland",
       .programs = {"mutter"},
       .compositor = &Desktop::StartMutterWayland},
      {.name = "mutter-x11",
       .programs = {"mutter"},
       .manager = {"dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"},
       .composites = true},
      {.name = "kwin-wayland",
       .programs = {"kwin_wayland"},
       .compositor = &Desktop::StartKwinWayland},
      {.name = "kwin-x11",
       .programs = {"kwin_x11"},
       .manager = {"dbus-run-session", "--", "kwin_x11", "--replace", "--no-kactivities"},
       .composites = true,
       .binds_keys_late = true},
      {.name = "sway", .programs = {"sway"}, .compositor = &Desktop::StartSway, .sway = true},
      {.name = "weston", .programs = {"weston"}, .compositor = &Desktop::StartWeston},
      {.name = "icewm",
       .programs = {"icewm"},
       .manager = {"icewm"},
       .left_monitor = true,
       .has_panel = true},
      {.name = "openbox-tint2",
       .programs = {"openbox", "tint2"},
       .manager = {"openbox", "--sm-disable"},
       .panel = {"tint2"},
       .left_monitor = true,
       .has_panel = true},
      // A compositor that shadows every window, unmanaged ones too, unless asked not to.
      {.name = "openbox-picom-shadow",
       .programs = {"openbox", "picom"},
       .manager = {"openbox", "--sm-disable"},
       .panel = {"picom", "--shadow", "--backend", "xrender"},
       .composites = true,
       .shows_root = true},
      // A tiling manager whose default rules frame every normal window with a titlebar.
      {.name = "awesome",
       .programs = {"awesome"},
       .manager = {"awesome"},
       .has_panel = true,
       .binds_keys_late = true,
       .close_keys = {XK_Super_L, XK_Shift_L, XK_c}},
      // Xfce's and MATE's panels, each with a pager that draws the windows it lists.
      {.name = "xfwm4-xfce4-panel",
       .programs = {"xfwm4", "xfce4-panel"},
       .manager = {"dbus-run-session", "--", "xfwm4", "--compositor=off"},
       .panel = {"dbus-run-session", "--", "xfce4-panel"},
       // Its own layout, or the panel asks which one on its first start.
       .config = {{"/etc/xdg/xfce4/panel/default.xml",
                   "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"}},
       .has_panel = true,
       .pager = Rect{395, 0, 138, 27}},
      // GNOME Shell on X11: mutter with the shell's top bar, overview and dash.
      {.name = "gnome-shell-x11",
       .programs = {"gnome-shell"},
       .manager = {"gnome-shell", "--x11", "--replace", "--sm-disable"},
       .composites = true,
       .has_panel = true,
       .overview = kGnomeOverview,
       .gnome_shell = true},
      {.name = "gnome-shell-wayland",
       .programs = {"gnome-shell", "Xwayland"},
       .compositor = &Desktop::StartGnomeShellWayland,
       .has_panel = true,
       .overview = kGnomeOverview,
       .gnome_shell = true},
      {.name = "marco-mate-panel",
       .programs = {"marco", "mate-panel"},
       .manager = {"dbus-run-session", "--", "marco", "--replace"},
       .panel = {"dbus-run-session", "--", "mate-panel"},
       .has_panel = true,
       .pager = Rect{556, 463, 87, 24}},
  };
  return kinds;
}

// GoogleTest looks this function up by its name, and so prints a test's parameter as the desktop's
// name instead of a pointer value.
void PrintTo(const DesktopKind* kind, std::ostream* os) { *os << kind->name; }

// Returns an empty string once the desktop is ready, otherwise the reason it is not, with the last
// line of the log added once something has been launched. Only the address of the kind is kept, so
// it must outlive this object.
std::string Desktop::Start(const DesktopKind& kind) {
  kind_ = &kind;
  for (const std::string& program : kind.programs)
    if (!Installed(program)) return program + " is not installed";
  // mkdtemp writes the chosen name over the X's in place, so this has to be a writable array and
  // not a pointer to a literal.
  char dir_template[] = "/tmp/pocklewit-desktop-XXXXXX";
  if (!mkdtemp(dir_template)) return "cannot make a runtime directory";
  dir_ = dir_template;
  std::string why = kind.wayland() ? (this->*kind.compositor)() : StartOnXvfb();
  if (!why.empty()) return WithLog(why);
  if (kind.sway) {
    // sway's Xwayland belongs to its user: let ours in.
    std::map<std::string, std::string> env;
    if (!xauthority_.empty()) env.emplace("XAUTHORITY", xauthority_);
    // The condition runs xhost before it looks at the clock, so there is at least one try. Running
    // out of time is not reported here; it shows up below as a display that cannot be opened.
    for (auto until = Clock::now() + milliseconds(10000);
         AsNobody({"xhost", "+si:localuser:root"}, env).WaitExit(5000) != 0 &&
         Clock::now() < until;)
      Sleep(100);
  }
  // Xlib reads the authority file's name from this process's own environment, so it must be set
  // before XOpenDisplay. Clearing it matters as much: a file name left by an earlier desktop in
  // the same process would otherwise be used for this one.
  if (!xauthority_.empty())
    setenv("XAUTHORITY", xauthority_.c_str(), 1);
  else
    unsetenv("XAUTHORITY");
  // Needed beyond the XOpenDisplay below, which is given the name: PrimaryMonitor runs xrandr
  // without naming a display.
  setenv("DISPLAY", display_.c_str(), 1);
  // The Xwayland of a Wayland desktop may still be starting.
  for (auto until = Clock::now() + milliseconds(20000); !dpy_ && Clock::now() < until; Sleep(50))
    dpy_ = XOpenDisplay(display_.c_str());
  if (!dpy_) return WithLog("cannot open its X display " + display_);
  // Windows can vanish between being listed and being asked about, and Xlib's default error
  // handler would end the whole process on the first such error.
  IgnoreXErrors();
  root_ = DefaultRootWindow(dpy_);
  if (std::string why = WaitForManager(); !why.empty()) return WithLog(why);
  screen_ = PrimaryMonitor();
  return "";
}

// Clients go before what they depend on: our connection, the panel, the manager or compositor,
// stray processes, the buses, and then Xvfb. The directory goes last, since the scan below
// recognises strays by its name and the script from Reporter runs for as long as it exists.
Desktop::~Desktop() {
  if (dpy_) XCloseDisplay(dpy_);
  panel_ = Child();
  // Asked to end first, so that it takes its Xwayland's sockets and lock files along.
  if (desktop_.Running()) kill(-desktop_.pid(), SIGTERM), desktop_.WaitExit(3000);
  desktop_ = Child();
  // What it started in a session of their own (GNOME Shell's input method daemon) ends too.
  if (!dir_.empty())
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      // The file holds the environment a process was started with, its entries ended by NUL bytes.
      // Spawn gives each child this XDG_RUNTIME_DIR and descendants inherit it, even across a new
      // session. The name is unique to this object, so other desktops do not match, and an entry
      // without a readable environ yields no lines.
      std::ifstream in(e.path() / "environ");
      std::string var;
      while (std::getline(in, var, '\0'))
        if (var == "XDG_RUNTIME_DIR=" + dir_) {
          kill(std::atoi(e.path().filename().c_str()), SIGKILL);
          break;
        }
    }
  session_bus_ = Child();
  system_bus_ = Child();
  xvfb_.reset();
  // A desktop that is still going may remove its own files meanwhile: not an error.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// Turns root coordinates into ones relative to the primary monitor. With a 320 px monitor to its
// left, a window at root x 330 comes out at x 10; the size is unchanged.
Rect Desktop::OnScreen(Rect r) const {
  r.x -= screen_.x;
  r.y -= screen_.y;
  return r;
}

std::vector<Found> Desktop::ProgramWindows() {
  std::vector<Found> found;
  Collect(root_, found);
  return found;
}

// Matches on the exact size only and gives the first such window in tree order. The windows are
// looked at before the program's state, so one that is up when the program ends is still found on
// that round. With `ms` at 0 the loop body does not run and the answer is nullopt.
std::optional<Found> Desktop::Find(Child& program, int width, int height, int ms) {
  for (auto until = Clock::now() + milliseconds(ms); Clock::now() < until; Sleep(5)) {
    for (const Found& f : ProgramWindows())
      if (f.place.width == width && f.place.height == height) return f;
    if (!program.Running()) break;
  }
  return std::nullopt;
}

bool Desktop::Appeared(Child& program) {
  for (auto until = Clock::now() + milliseconds(15000); Clock::now() < until; Sleep(5)) {
    if (!ProgramWindows().empty()) return true;
    if (!program.Running()) break;
  }
  return false;
}

std::string Desktop::Describe() {
  std::ostringstream out;
  out << "the program's windows:";
  for (const Found& f : ProgramWindows())
    out << " " << f.place.width << "x" << f.place.height << "+" << f.place.x << "+" << f.place.y
        << (f.unmanaged ? " unmanaged;" : " managed;");
  return out.str();
}

// X11 desktops are read straight from the root window, cropped to the primary monitor. On Wayland
// the compositor has to supply the picture, which arrives as a binary PPM on the command's output;
// a kind that cannot do this, or output that does not parse, gives nullopt.
std::optional<Picture> Desktop::Screenshot() {
  if (!kind_->wayland()) return Read(dpy_, root_, screen_);
  if (!kind_->can_screenshot()) return std::nullopt;
  // sway's through grim; GNOME Shell's through its bus, with the system's Python, whose GObject
  // bindings the packages give.
  std::string ppm =
      kind_->sway
          ? Output("XDG_RUNTIME_DIR=" + dir_ + " WAYLAND_DISPLAY=" + wayland_ +
                   " grim -t ppm - 2>/dev/null")
          : Output("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ +
                   "/session_bus /usr/bin/python3 " POCKLEWIT_SHELL_SCREENSHOT " 2>/dev/null");
  // %n stores how many characters were consumed but does not count as a conversion, hence 3 and
  // not 4. For a header of "P6 640 480 255" it stores 14.
  int w = 0, h = 0, max = 0, header = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header) != 3 || max != 255)
    return std::nullopt;
  // Exactly one whitespace byte separates the maximum value from the pixels, so with a header of
  // 14 characters they start at offset 15. A 640x480 picture then needs 921600 more bytes, and
  // shorter output is refused.
  size_t at = header + 1;
  if (ppm.size() < at + size_t(w) * h * 3) return std::nullopt;
  Picture p{w, h, {}};
  // Each byte passes through uint8_t first: where char is signed, 0xFF would otherwise widen to
  // 0xFFFFFFFF and spill into the other channels.
  for (size_t i = 0; i < size_t(w) * h; i++, at += 3)
    p.px.push_back(std::uint32_t(std::uint8_t(ppm[at])) << 16 |
                   std::uint32_t(std::uint8_t(ppm[at + 1])) << 8 | std::uint8_t(ppm[at + 2]));
  return p;
}

// The part of the primary monitor that panels leave free, relative to that monitor. The manager's
// own _NET_WORKAREA is preferred, using its first four values; without it the area is worked out
// from the panels' struts. screen_ must already be set, which is why WaitForManager fills it in
// before calling this.
Rect Desktop::WorkArea() {
  auto area = Property(root_, "_NET_WORKAREA", XA_CARDINAL);
  if (area && area->size() >= 4)
    return {int((*area)[0]) - screen_.x, int((*area)[1]) - screen_.y, int((*area)[2]),
            int((*area)[3])};
  // Each panel's strut: how far it reaches in from the left, right, top and bottom of the root.
  long left = 0, right = 0, top = 0, bottom = 0;
  for (Window w : Children(dpy_, root_)) {
    XWindowAttributes a;
    // The attributes cannot be had if the window was destroyed since it was listed, and a window
    // that is not on the screen reserves nothing.
    if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) continue;
    auto strut = Property(w, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL);
    // The first four values mean the same in both properties, so the older one can stand in where
    // the newer is missing or too short.
    if (!strut || strut->size() < 4) strut = Property(w, "_NET_WM_STRUT", XA_CARDINAL);
    if (!strut || strut->size() < 4) continue;
    // Struts are measured from the edge of the root, so the farthest one counts and they are not
    // added up: panels reaching 24 and 30 px in from the top take 30.
    left = std::max(left, (*strut)[0]), right = std::max(right, (*strut)[1]);
    top = std::max(top, (*strut)[2]), bottom = std::max(bottom, (*strut)[3]);
  }
  const int root_w = DisplayWidth(dpy_, DefaultScreen(dpy_));
  const int root_h = DisplayHeight(dpy_, DefaultScreen(dpy_));
  // For example, a 960x480 root with a 640x480 primary monitor at x 320 and a bottom strut of 24
  // gives a free area of 960x456 at 0,0. Cut to the monitor and made relative to it, that is
  // 640x456 at 0,0.
  Rect free{int(left), int(top), root_w - int(left + right), root_h - int(top + bottom)};
  // Where it overlaps the primary monitor.
  int x0 = std::max(free.x, screen_.x), y0 = std::max(free.y, screen_.y);
  int x1 = std::min(free.x + free.width, screen_.x + screen_.width);
  int y1 = std::min(free.y + free.height, screen_.y + screen_.height);
  return {x0 - screen_.x, y0 - screen_.y, x1 - x0, y1 - y0};
}

// sway counts as having a list without the property, because its windows are read from its layout
// tree by SwayViews.
bool Desktop::HasClientList() {
  return kind_->sway || Property(root_, "_NET_CLIENT_LIST", XA_WINDOW).has_value();
}

// One title for each view of the program's class, in tree order, and an empty string where no
// title is found. The tree is searched as text, so the match depends on swaymsg writing a space
// after each colon.
std::vector<std::string> Desktop::SwayViews() {
  std::string tree = SwayMsg("-t get_tree");
  std::vector<std::string> titles;
  const std::string cls = "\"class\": \"Pocklewit\"";
  for (size_t at = tree.find(cls); at != std::string::npos; at = tree.find(cls, at + 1)) {
    // The view's window_properties hold its class and its title.
    size_t open = tree.rfind('{', at), close = tree.find('}', at);
    std::string props = tree.substr(open, close - open);
    size_t t = props.find("\"title\": \"");
    // 10 is the length of the searched text up to and including the title's opening quote, so the
    // copy runs from the title's first character to the next quote.
    titles.push_back(
        t == std::string::npos ? "" : props.substr(t + 10, props.find('"', t + 10) - (t + 10)));
  }
  return titles;
}

std::vector<Window> Desktop::ListedProgramWindows() {
  std::vector<Window> listed;
  for (long w : Property(root_, "_NET_CLIENT_LIST", XA_WINDOW).value_or(std::vector<long>{}))
    if (Class(dpy_, Window(w)) == "Pocklewit") listed.push_back(Window(w));
  return listed;
}

// The atom is created if the server does not know it yet, so it is a real value to compare; a
// manager that never mentioned it just does not have it in its list.
bool Desktop::Supports(const char* atom) {
  auto supported = Property(root_, "_NET_SUPPORTED", XA_ATOM);
  Atom a = XInternAtom(dpy_, atom, False);
  return supported && std::find(supported->begin(), supported->end(), long(a)) != supported->end();
}

// For sway, true means its reply contained "true". For the others it means only that the manager
// was asked to close the first listed window, not that the window has gone, so a caller still has
// to wait for that. False comes back if the manager does not announce the request or lists no
// window of the program.
bool Desktop::Close() {
  if (kind_->sway) return SwayMsg("'[class=\"Pocklewit\"] kill'").find("true") != std::string::npos;
  if (!Supports("_NET_CLOSE_WINDOW")) return false;
  auto listed = ListedProgramWindows();
  if (listed.empty()) return false;
  AskManager(dpy_, listed[0], "_NET_CLOSE_WINDOW", {CurrentTime, kFromPager});
  return true;
}

// Like the kwin and sway launchers, this has the compositor run the script from Reporter as its
// client, and ReadReport then learns the display names from what that script wrote.
std::string Desktop::StartMutterWayland() {
  // A second monitor to the right of the primary one: the program keeps to the primary.
  desktop_ = Spawn({"dbus-run-session", "--", "mutter", "--wayland", "--headless",
                    "--virtual-monitor", Size(), "--virtual-monitor", "320x240",
                    "--wayland-display", Socket(), "--", Reporter()});
  return ReadReport();
}

std::string Desktop::StartKwinWayland() {
  // The installed binary carries a file capability that a sandbox may refuse; a copy has none.
  std::string kwin = dir_ + "/kwin_wayland", installed = Output("command -v kwin_wayland");
  // The output of command -v ends in a newline, which is cut off to leave a usable path. The copy
  // must be in place before the launch below, which runs it by its full path.
  std::filesystem::copy_file(installed.substr(0, installed.find('\n')), kwin);
  desktop_ =
      Spawn({"dbus-run-session", "--", kwin, "--virtual", "--width", std::to_string(kWidth),
             "--height", std::to_string(kHeight), "--output-count", "2", "--xwayland", "--socket",
             Socket(), "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", Reporter()},
            {{"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}});
  return ReadReport();
}

std::string Desktop::StartSway() {
  // mkdtemp makes the directory accessible to its owner alone, so without the new owner sway could
  // neither read its configuration nor create its sockets here, and the reporting script could not
  // write its file. Giving a directory away takes root.
  if (chown(dir_.c_str(), kNobody, kNobody) != 0) return "cannot hand sway its directory";
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before sway is started.
  std::ofstream(dir_ + "/sway.conf") << "xwayland force\n"
                                     << "output HEADLESS-1 mode " << Size() << "\n"
                                     << "exec " << Reporter() << "\n";
  // The file belongs to the user running the tests, not to sway's, so it has to be readable by
  // others whatever the umask.
  chmod((dir_ + "/sway.conf").c_str(), 0644);
  desktop_ = AsNobody({"sway", "-c", dir_ + "/sway.conf"}, {{"WLR_BACKENDS", "headless"},
                                                            {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                            {"WLR_RENDERER", "pixman"},
                                                            {"HOME", dir_}});
  return ReadReport();
}

// weston is given no reporting client; the display's name is taken from its log file, which is
// read afresh on each round.
std::string Desktop::StartWeston() {
  std::string log = dir_ + "/weston.log";
  desktop_ = Spawn({"weston", "--backend=headless-backend.so", "--xwayland", "--socket=" + Socket(),
                    "--width=" + std::to_string(kWidth), "--height=" + std::to_string(kHeight),
                    "--log=" + log});
  // Its Xwayland starts on the first client of the display it announces.
  for (auto until = Clock::now() + milliseconds(20000); Clock::now() < until; Sleep(50)) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find("xserver listening on display ");
    // The line counts only once its newline is there: read half written, ":12" could pass for
    // ":1".
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      // 29 is the length of the phrase searched for, so a line ending in "display :1" yields ":1".
      display_ = text.substr(at + 29, text.find('\n', at) - at - 29);
      return "";
    }
    if (!desktop_.Running())
      return "weston ended: " + text.substr(text.size() > 600 ? text.size() - 600 : 0);
  }
  return "weston announced no X display";
}

// No reporting client here either: the display and authority are read from the command line of the
// Xwayland process, found by its parent. That works because the shell in Spawn replaces itself
// with gnome-shell, so desktop_.pid() is the parent's own pid; a wrapper that forks, as
// dbus-run-session does, would break the match.
std::string Desktop::StartGnomeShellWayland() {
  std::map<std::string, std::string> env;
  if (std::string why = StartBuses(env); !why.empty()) return why;
  desktop_ = Spawn({"gnome-shell", "--wayland", "--headless", "--virtual-monitor", Size(),
                    "--wayland-display", Socket()},
                   env);
  wayland_ = Socket();
  // Its Xwayland is a child of its own, given the display and the authority on its command line.
  for (auto until = Clock::now() + milliseconds(30000); Clock::now() < until; Sleep(100)) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string pid, name, state;
      long parent = 0;
      // The fields are split at white space, so a process with a space in its name shifts them and
      // fails one of these tests. The kernel puts the name in parentheses.
      if (!(stat >> pid >> name >> state >> parent) || parent != desktop_.pid() ||
          name != "(Xwayland)")
        continue;
      std::ifstream cmdline(e.path() / "cmdline");
      std::vector<std::string> argv;
      for (std::string word; std::getline(cmdline, word, '\0');) argv.push_back(word);
      for (size_t i = 1; i + 1 < argv.size(); i++)
        if (argv[i] == "-auth") xauthority_ = argv[i + 1];
      if (argv.size() > 1 && argv[1][0] == ':') display_ = argv[1];
      // If the command line gave no display yet, the search goes on and the next round reads it
      // again.
      if (!display_.empty()) return "";
    }
    if (!desktop_.Running()) return "gnome-shell ended at start-up";
  }
  return "gnome-shell started no Xwayland within 30 s";
}

// Starts an X server, prepares its monitors and background, then launches the manager and any
// panel without waiting for them; WaitForManager does the waiting. With a left monitor the root is
// 320 px wider and the primary monitor starts at x 320, so code that mixes up root and monitor
// coordinates gives itself away.
std::string Desktop::StartOnXvfb() {
  const bool two = kind_->left_monitor;
  xvfb_ = std::make_unique<Session>();
  if (!xvfb_->Start(two ? kWidth + 320 : kWidth, kHeight, Wm::kNone)) return "cannot start Xvfb";
  display_ = xvfb_->display();
  if (two) {
    std::string size = std::to_string(kWidth) + "/170x" + std::to_string(kHeight) + "/129";
    Output("export DISPLAY=" + display_ +
           "; xrandr --setmonitor left 320/85x240/64+0+0 none && "
           "xrandr --setmonitor '*primary' " +
           size + "+320+0 none");
  }
  // A grey desktop, where a stray black or white pixel would show.
  XSetWindowBackground(xvfb_->dpy(), xvfb_->root(), kGrey);
  // Changing the background does not repaint what is already shown; clearing the window does. The
  // sync then makes sure the grey is in place before a compositor starts, as WaitForManager takes
  // the disappearance of that grey as its sign of painting.
  XClearWindow(xvfb_->dpy(), xvfb_->root());
  XSync(xvfb_->dpy(), False);
  std::map<std::string, std::string> env = {{"DISPLAY", display_}};
  // Each pair is a file on the system and its place below the directory that Spawn passes on as
  // XDG_CONFIG_HOME. The copies have to be there before the programs that read them start.
  for (const auto& [from, to] : kind_->config) {
    std::filesystem::path path = dir_ + "/config/" + to;
    std::filesystem::create_directories(path.parent_path());
    std::error_code failed;
    if (!std::filesystem::copy_file(from, path, failed)) return "cannot copy " + from;
  }
  if (kind_->gnome_shell)
    if (std::string why = StartBuses(env); !why.empty()) return why;
  desktop_ = Spawn(kind_->manager, env);
  if (!kind_->panel.empty()) panel_ = Spawn(kind_->panel, env);
  return "";
}

// Runs a command with its directories inside dir_ and its error output in the log. emplace leaves
// existing entries alone, so a caller's own value for one of these variables wins.
Child Desktop::Spawn(const std::vector<std::string>& argv, std::map<std::string, std::string> env) {
  for (const char* d : {"config", "data", "cache"})
    std::filesystem::create_directories(dir_ + "/" + d);
  env.emplace("XDG_RUNTIME_DIR", dir_);
  env.emplace("XDG_CONFIG_HOME", dir_ + "/config");
  env.emplace("XDG_DATA_HOME", dir_ + "/data");
  env.emplace("XDG_CACHE_HOME", dir_ + "/cache");
  std::optional<std::string> display;
  if (auto it = env.find("DISPLAY"); it != env.end()) display = it->second;
  // The log's name becomes $0 and the command becomes "$@", so no argument needs quoting. exec
  // keeps the pid, which the destructor and StartGnomeShellWayland use as the program's own.
  // Appending lets the manager, panel and buses share one log.
  std::vector<std::string> logged = {"sh", "-c", "exec \"$@\" 2>>\"$0\"", Log()};
  logged.insert(logged.end(), argv.begin(), argv.end());
  return Child(Command{.argv = logged, .display = display, .env = env});
}

// Runs a command as sway's user, without the supplementary groups of the caller. display_ is still
// empty when sway itself is started, so DISPLAY is passed on only to later commands such as xhost.
Child Desktop::AsNobody(std::vector<std::string> argv, std::map<std::string, std::string> env) {
  argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(kNobody),
                             "--regid=" + std::to_string(kNobody), "--clear-groups"});
  if (!display_.empty()) env.emplace("DISPLAY", display_);
  return Spawn(argv, env);
}

// Adds the last non-empty line of the log to a reason; with no log, or an empty one, the reason
// stays as it is.
std::string Desktop::WithLog(const std::string& why) {
  std::ifstream in(Log());
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last.empty() ? why : why + " (it said: " + last + ")";
}

// Writes the script a compositor runs as its client, and returns its path. The script writes three
// lines to a temporary file and renames it within the same directory, so ReadReport sees either no
// report or a whole one.
std::string Desktop::Reporter() {
  std::string path = dir_ + "/report";
  std::ofstream(path) << "#!/bin/sh\n"
                      << "printf '%s\\n%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" "
                         "\"$WAYLAND_DISPLAY\" > "
                      << dir_ << "/displays.tmp\n"
                      << "mv " << dir_ << "/displays.tmp " << dir_
                      << "/displays\n"
                      // mutter ends with its client: stay until the desktop goes.
                      << "while [ -d " << dir_ << " ]; do sleep 1; done\n";
  chmod(path.c_str(), 0755);
  return path;
}

// Reads the lines in the order the script prints them: X display, authority file, Wayland display.
// An unset variable still gives a line, so an empty authority is accepted, but an empty X display
// means the compositor offers none and is an error.
std::string Desktop::ReadReport() {
  for (auto until = Clock::now() + milliseconds(30000); Clock::now() < until; Sleep(50)) {
    std::ifstream in(dir_ + "/displays");
    if (in && std::getline(in, display_) && std::getline(in, xauthority_) &&
        std::getline(in, wayland_))
      return display_.empty() ? "its client got no X display" : "";
    if (!desktop_.Running()) return "the compositor ended at start-up";
  }
  return "the compositor started no client within 30 s";
}

// Waits in turn for the manager, its compositor, GNOME's overview and the panel. One deadline of
// 20 s covers the loops here, so a slow early step leaves less time for the later ones; leaving
// the overview has limits of its own.
std::string Desktop::WaitForManager() {
  auto until = Clock::now() + milliseconds(20000);
  while (!Property(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) && Clock::now() < until) {
    if (!desktop_.Running()) return "the window manager ended at start-up";
    Sleep(20);
  }
  if (!Property(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) return "no window manager came up";
  auto left = [&] {
    // Held at 0 once the deadline has passed, so that no negative wait is handed on.
    return std::max(0, int(std::chrono::duration_cast<milliseconds>(until - Clock::now()).count()));
  };
  FramesNewWindows(dpy_, left());
  if (kind_->composites) {
    // A compositing manager for screen 0 owns this selection, so having an owner is the sign that
    // compositing has begun.
    Atom cm = XInternAtom(dpy_, "_NET_WM_CM_S0", False);
    while (!XGetSelectionOwner(dpy_, cm) && Clock::now() < until) Sleep(20);
    if (!XGetSelectionOwner(dpy_, cm)) return "the compositor never took the screen";
    // Then it paints the screen over, our grey root with it, a part at a time: in its own
    // time, or on a new window; or it shows the root as it is.
    auto painted = [&] {
      auto shot = Read(dpy_, root_,
                       {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)),
                        DisplayHeight(dpy_, DefaultScreen(dpy_))});
      // Painted means that not one pixel of the root's grey is left on any monitor.
      return shot && std::find(shot->px.begin(), shot->px.end(), kGrey) == shot->px.end();
    };
    // Unlike the other waits, running out of time here is not an error: the start goes on with
    // whatever is on the screen. Each round has FramesNewWindows run again, since some compositors
    // paint only on a new window.
    while (!kind_->shows_root && !painted() && Clock::now() < until)
      FramesNewWindows(dpy_, 500), Sleep(200);
  }
  if (kind_->gnome_shell)
    if (std::string why = LeaveOverview(); !why.empty()) return why;
  if (kind_->has_panel) {
    screen_ = PrimaryMonitor();  // where the work area lies
    while (WorkArea().height >= kHeight && Clock::now() < until) Sleep(20);
    // The panel counts as placed once the work area is lower than the screen, which holds for
    // panels along the top or bottom edge.
    if (WorkArea().height >= kHeight) return "the panel never took its place";
  }
  return "";
}

// Takes the first monitor marked primary, else the first one listed, else the whole root, which
// also covers an xrandr that fails and prints nothing.
Rect Desktop::PrimaryMonitor() {
  std::istringstream in(Output("xrandr --listmonitors 2>/dev/null"));
  std::optional<Rect> first, primary;
  for (std::string line; std::getline(in, line);) {
    // " 0: +*NAME 643/170x487/129+0+0  NAME": '*' marks the primary one.
    size_t colon = line.find(": ");
    // The heading, such as "Monitors: 2", has a colon and a space too, so it needs a test of its
    // own.
    if (colon == std::string::npos || line.compare(0, 8, "Monitors") == 0) continue;
    std::istringstream words(line.substr(colon + 2));
    std::string name, geometry;
    words >> name >> geometry;
    Rect r;
    // The sizes in millimetres are read and dropped by %*d and do not count, so four values make a
    // full match: "643/170x487/129+0+0" gives 643x487 at 0,0.
    if (std::sscanf(geometry.c_str(), "%d/%*dx%d/%*d+%d+%d", &r.width, &r.height, &r.x, &r.y) != 4)
      continue;
    if (!first) first = r;
    if (name.find('*') != std::string::npos && !primary) primary = r;
  }
  if (primary) return *primary;
  if (first) return *first;
  return {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
}

// Walks the window tree depth first, because a manager may put the program's windows inside frames
// of its own. It does not go below a window of the program, so that window's children are not
// reported separately. Skipping a window that is not viewable loses nothing, as nothing inside it
// can be viewable either.
void Desktop::Collect(Window w, std::vector<Found>& found) {
  for (Window kid : Children(dpy_, w)) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, kid, &a) || a.map_state != IsViewable) continue;
    if (Class(dpy_, kid) == "Pocklewit")
      found.push_back({kid, Place(dpy_, kid), a.override_redirect != 0});
    else
      Collect(kid, found);
  }
}

// Starts two private buses and adds their addresses to `env`, which the caller must then pass to
// the shell. The settings file lies where GLib's keyfile backend looks under the XDG_CONFIG_HOME
// that Spawn sets, and is written first so the shell finds it at start-up.
std::string Desktop::StartBuses(std::map<std::string, std::string>& env) {
  std::filesystem::create_directories(dir_ + "/config/glib-2.0/settings");
  std::ofstream(dir_ + "/config/glib-2.0/settings/keyfile") << kGnomeSettings;
  env.emplace("GSETTINGS_BACKEND", "keyfile");
  struct Bus {
    const char *name, *variable;
    Child* daemon;
  };
  for (const Bus& bus : {Bus{"system", "DBUS_SYSTEM_BUS_ADDRESS", &system_bus_},
                         Bus{"session", "DBUS_SESSION_BUS_ADDRESS", &session_bus_}}) {
    std::string socket = dir_ + "/" + bus.name + "_bus";
    *bus.daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket});
    // The daemon creates its socket a moment after it starts; a shell launched before that would
    // find no bus to connect to.
    if (!Eventually([&] { return std::filesystem::exists(socket); }, 5000))
      return std::string("no ") + bus.name + " bus of our own";
    env.emplace(bus.variable, "unix:path=" + socket);
  }
  return "";
}

// `args` is glued to the interface's name, so it must begin with the method, Get or Set. Error
// output is kept in the answer, which lets the callers quote it in their messages.
std::string Desktop::ShellCall(const std::string& args) {
  return Output("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ +
                "/session_bus gdbus call --session --dest org.gnome.Shell --object-path "
                "/org/gnome/Shell --method org.freedesktop.DBus.Properties." +
                args + " 2>&1");
}

// The overview must be seen open before it is closed: a request sent while the shell is still
// starting could be followed by the overview opening after all.
std::string Desktop::LeaveOverview() {
  auto overview = [&] { return ShellCall("Get org.gnome.Shell OverviewActive"); };
  if (!Eventually([&] { return overview() == "(<true>,)\n"; }, 20000, 100))
    return "it never showed its overview: " + overview();
  return ShowOverview(false);
}

// The reply to Set is not looked at; the property is read back until it has the wanted value,
// which gdbus prints as "(<true>,)" and a newline. The last answer is kept for the message if it
// never does.
std::string Desktop::ShowOverview(bool shown) {
  std::string want = shown ? "true" : "false";
  ShellCall("Set org.gnome.Shell OverviewActive '<" + want + ">'");
  std::string now;
  if (!Eventually(
          [&] {
            return (now = ShellCall("Get org.gnome.Shell OverviewActive")) == "(<" + want + ">,)\n";
          },
          5000, 100))
    return std::string(shown ? "it never showed its overview: " : "it never left its overview: ") +
           now;
  return "";
}

// sway puts its socket, whose name starts with "sway-ipc.", in its runtime directory, which is
// dir_. `args` goes through a shell, so callers must quote what the shell would take apart, as
// Close does with its criteria.
std::string Desktop::SwayMsg(const std::string& args) {
  std::string socket;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) socket = e.path();
  return Output("swaymsg -s " + socket + " " + args + " 2>&1");
}

}  // namespace support
