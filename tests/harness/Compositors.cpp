// How each desktop starts and ends: the compositors' own starts, an X window manager and what
// runs beside it on an Xvfb of our own, and what they are waited for.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "Desktop.h"
#include "Input.h"
#include "XServer.h"

namespace harness {

namespace {

// The unprivileged user sway runs as (it refuses root).
constexpr int kNobody = 65534;

// The root's colour on an X window manager's Xvfb.
constexpr std::uint32_t kGrey = 0x808080;

// GNOME Shell's settings: no banners (it would tell root not to log in as root), no animations.
constexpr const char* kGnomeSettings =
    "[org/gnome/desktop/notifications]\nshow-banners=false\n"
    "[org/gnome/desktop/interface]\nenable-animations=false\n";

// Enlightenment's standard settings with its shelf as a user may keep it: the start button, the
// pager, the clock and the task list (the rest would crowd it out on a screen of our size), along
// the whole bottom edge (fitted to what it holds, it would move whenever the task list grows);
// and its message bus module on, through which its own command closes windows.
std::string EnlightenmentSettings(std::istream& in) {
  static const std::set<std::string> dropped = {"ibar",    "systray",   "backlight", "temperature",
                                                "cpufreq", "battery",   "mixer",     "connman",
                                                "bluez5",  "xkbswitch", "syscon"};
  const std::string client = "group \"E_Config_Gadcon_Client\" struct {",
                    name = "\"name\" string: \"";
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find(client) != std::string::npos) {
      // To its closing brace, as far in as its opening line.
      const std::string close = line.substr(0, line.find_first_not_of(' ')) + "}";
      std::string block = line + "\n";
      while (line != close && std::getline(in, line)) block += line + "\n";
      size_t at = block.find(name) + name.size();
      if (!dropped.count(block.substr(at, block.find('"', at) - at))) out += block;
      continue;
    }
    if (line.find("\"fit_along\" uchar: 1;") != std::string::npos)
      line.replace(line.find('1'), 1, "0");
    out += line + "\n";
    if (line.find("group \"modules\" list {") != std::string::npos)
      out +=
          "group \"E_Config_Module\" struct {\nvalue \"name\" string: \"msgbus\";\n"
          "value \"enabled\" uchar: 1;\n}\n";
  }
  return out;
}

std::string Size() {
  return std::to_string(Desktop::kWidth) + "x" + std::to_string(Desktop::kHeight);
}

}  // namespace

Rect Desktop::FirstOutput() const {
  int width = kWidth, height = kHeight;
  while (std::fmod(width * scale_, 1) != 0) width++;
  while (std::fmod(height * scale_, 1) != 0) height++;
  return {0, 0, width, height};
}

std::string Desktop::Start(const DesktopKind& kind) {
  kind_ = &kind;
  for (const std::string& program : kind.programs)
    if (!Installed(program)) return program + " is not installed";
  char dir_template[] = "/tmp/pocklewit-desktop-XXXXXX";
  if (!mkdtemp(dir_template)) return "cannot make a runtime directory";
  dir_ = dir_template;
  if (kind.needs_buses)
    if (std::string why = StartBuses(); !why.empty()) return WithLog(why);
  if (std::string why = (this->*kind.start)(); !why.empty()) return WithLog(why);
  if (!xauthority_.empty())
    setenv("XAUTHORITY", xauthority_.c_str(), 1);
  else
    unsetenv("XAUTHORITY");
  setenv("DISPLAY", display_.c_str(), 1);
  // The Xwayland of a Wayland desktop may still be starting.
  for (auto until = Clock::now() + milliseconds(20000); !dpy_ && Clock::now() < until; Sleep(50))
    dpy_ = XOpenDisplay(display_.c_str());
  if (!dpy_) return WithLog("cannot open its X display " + display_);
  IgnoreXErrors();
  root_ = DefaultRootWindow(dpy_);
  if (std::string why = WaitForManager(); !why.empty()) return WithLog(why);
  screen_ = PrimaryMonitor();
  return "";
}

Desktop::~Desktop() {
  if (dpy_) XCloseDisplay(dpy_);
  shooter_ = Child();
  if (shooter_fd_ >= 0) close(shooter_fd_);
  panel_ = Child();
  // Asked to end first, so that it takes its Xwayland's sockets and lock files along.
  if (desktop_.Running()) kill(-desktop_.pid(), SIGTERM), desktop_.WaitExit(3000);
  desktop_ = Child();
  // What it started in a session of their own (GNOME Shell's input method daemon) ends too.
  if (!dir_.empty())
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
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
  xvfb_ = Child();
  // A desktop that is still going may remove its own files meanwhile: not an error.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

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
  std::filesystem::copy_file(installed.substr(0, installed.find('\n')), kwin);
  // Its virtual outputs take their size in logical pixels, their modes that times the scale.
  desktop_ = Spawn(
      {"dbus-run-session", "--", kwin, "--virtual", "--width", std::to_string(FirstOutput().width),
       "--height", std::to_string(FirstOutput().height), "--scale", std::to_string(scale_),
       "--output-count", "2", "--xwayland", "--socket", Socket(), "--no-lockscreen",
       "--no-global-shortcuts", "--no-kactivities", Reporter()},
      {{"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}, {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1"}});
  if (std::string why = ReadReport(); !why.empty() || kind_->panel.empty()) return why;
  // The program's desktop file and icons where its package puts them, in the desktop's data: a
  // Wayland task bar finds a window's icon through its app id's desktop file.
  const std::string data = dir_ + "/data/";
  std::filesystem::create_directories(data + "applications");
  std::filesystem::copy_file(POCKLEWIT_DATA "/pocklewit.desktop",
                             data + "applications/pocklewit.desktop");
  for (const char* size : {"16", "32", "48", "64", "128", "256"}) {
    std::string apps = data + "icons/hicolor/" + size + "x" + size + "/apps";
    std::filesystem::create_directories(apps);
    std::filesystem::copy_file(POCKLEWIT_DATA "/icons/pocklewit-" + std::string(size) + ".png",
                               apps + "/pocklewit.png");
  }
  // Plasma's shell as a Plasma session starts it: a Wayland client on the compositor's bus, which
  // starts what it asks for (its activity manager) with the displays too.
  std::string displays = "DISPLAY=" + display_ + " WAYLAND_DISPLAY=" + wayland_ +
                         " XDG_RUNTIME_DIR=" + dir_ + " QT_QPA_PLATFORM=wayland";
  Output("DBUS_SESSION_BUS_ADDRESS='" + bus_ + "' dbus-update-activation-environment " + displays);
  panel_ = Spawn(kind_->panel, {{"DISPLAY", display_},
                                {"WAYLAND_DISPLAY", wayland_},
                                {"DBUS_SESSION_BUS_ADDRESS", bus_},
                                {"QT_QPA_PLATFORM", "wayland"}});
  return "";
}

std::string Desktop::StartSway() {
  if (chown(dir_.c_str(), kNobody, kNobody) != 0) return "cannot hand sway its directory";
  int width = int(FirstOutput().width * scale_), height = int(FirstOutput().height * scale_);
  std::ofstream(dir_ + "/sway.conf")
      << "xwayland force\n"
      << "output HEADLESS-1 mode " << width << "x" << height << " scale " << scale_ << "\n"
      << "exec " << Reporter() << "\n";
  chmod((dir_ + "/sway.conf").c_str(), 0644);
  desktop_ = AsNobody({"sway", "-c", dir_ + "/sway.conf"}, {{"WLR_BACKENDS", "headless"},
                                                            {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                            {"WLR_RENDERER", "pixman"},
                                                            {"HOME", dir_}});
  if (std::string why = ReadReport(); !why.empty()) return why;
  // Its Xwayland belongs to its user: let ours in.
  std::map<std::string, std::string> env;
  if (!xauthority_.empty()) env.emplace("XAUTHORITY", xauthority_);
  for (auto until = Clock::now() + milliseconds(10000);
       AsNobody({"xhost", "+si:localuser:root"}, env).WaitExit(5000) != 0 && Clock::now() < until;)
    Sleep(100);
  return "";
}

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
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      display_ = text.substr(at + 29, text.find('\n', at) - at - 29);
      return "";
    }
    if (!desktop_.Running())
      return "weston ended: " + text.substr(text.size() > 600 ? text.size() - 600 : 0);
  }
  return "weston announced no X display";
}

std::string Desktop::StartGnomeShellWayland() {
  desktop_ = Spawn({"gnome-shell", "--wayland", "--headless", "--virtual-monitor", Size(),
                    "--wayland-display", Socket()});
  wayland_ = Socket();
  // Its Xwayland is a child of its own, given the display and the authority on its command line.
  for (auto until = Clock::now() + milliseconds(30000); Clock::now() < until; Sleep(100)) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string pid, name, state;
      long parent = 0;
      if (!(stat >> pid >> name >> state >> parent) || parent != desktop_.pid() ||
          name != "(Xwayland)")
        continue;
      std::ifstream cmdline(e.path() / "cmdline");
      std::vector<std::string> argv;
      for (std::string word; std::getline(cmdline, word, '\0');) argv.push_back(word);
      for (size_t i = 1; i + 1 < argv.size(); i++)
        if (argv[i] == "-auth") xauthority_ = argv[i + 1];
      if (argv.size() > 1 && argv[1][0] == ':') display_ = argv[1];
      if (!display_.empty()) return "";
    }
    if (!desktop_.Running()) return "gnome-shell ended at start-up";
  }
  return "gnome-shell started no Xwayland within 30 s";
}

std::string Desktop::StartOnXvfb() {
  const bool two = kind_->left_monitor;
  display_ = StartXvfb(
      xvfb_, std::to_string(two ? kWidth + 320 : kWidth) + "x" + std::to_string(kHeight) + "x24");
  if (display_.empty() || !(dpy_ = XOpenDisplay(display_.c_str()))) return "cannot start Xvfb";
  root_ = DefaultRootWindow(dpy_);
  if (two) {
    std::string size = std::to_string(kWidth) + "/170x" + std::to_string(kHeight) + "/129";
    Output("export DISPLAY=" + display_ +
           "; xrandr --setmonitor left 320/85x240/64+0+0 none && "
           "xrandr --setmonitor '*primary' " +
           size + "+320+0 none");
  }
  // A grey desktop, where a stray black or white pixel would show.
  XSetWindowBackground(dpy_, root_, kGrey);
  XClearWindow(dpy_, root_);
  XSync(dpy_, False);
  std::map<std::string, std::string> env = {{"DISPLAY", display_}};
  // What our session bus starts on its own (Plasma's kglobalaccel) needs the display too.
  if (auto bus = buses_.find("DBUS_SESSION_BUS_ADDRESS"); bus != buses_.end())
    Output("DBUS_SESSION_BUS_ADDRESS='" + bus->second +
           "' dbus-update-activation-environment DISPLAY=" + display_);
  for (const auto& [from, to] : kind_->config) {
    std::filesystem::path path = dir_ + "/config/" + to;
    std::filesystem::create_directories(path.parent_path());
    std::error_code failed;
    if (!std::filesystem::copy_file(from, path, failed)) return "cannot copy " + from;
  }
  if (!kind_->manager.empty()) desktop_ = Spawn(kind_->manager, env);
  if (!kind_->panel.empty()) panel_ = Spawn(kind_->panel, env);
  return "";
}

// Enlightenment's standard profile as its user's own, so that it starts without its first-run
// wizard: its settings as text (as eet writes them out) and back.
std::string Desktop::StartEnlightenment() {
  const std::string profile = dir_ + "/config/e/config/standard", text = dir_ + "/e.cfg.txt";
  std::filesystem::create_directories(profile);
  if (!Output("eet -d /usr/share/enlightenment/data/config/standard/e.cfg config " + text + " 2>&1")
           .empty())
    return "cannot read Enlightenment's standard profile";
  std::ifstream in(text);
  std::string config = EnlightenmentSettings(in);
  in.close();
  std::ofstream(text) << config;
  if (!Output("eet -e " + profile + "/e.cfg config " + text + " 1 2>&1").empty())
    return "cannot write Enlightenment's profile";
  return StartOnXvfb();
}

Child Desktop::Spawn(const std::vector<std::string>& argv, std::map<std::string, std::string> env) {
  for (const char* d : {"config", "data", "cache"})
    std::filesystem::create_directories(dir_ + "/" + d);
  env.emplace("XDG_RUNTIME_DIR", dir_);
  env.emplace("XDG_CONFIG_HOME", dir_ + "/config");
  env.emplace("XDG_DATA_HOME", dir_ + "/data");
  env.emplace("XDG_CACHE_HOME", dir_ + "/cache");
  env.insert(buses_.begin(), buses_.end());
  std::optional<std::string> display;
  if (auto it = env.find("DISPLAY"); it != env.end()) display = it->second;
  std::vector<std::string> logged = {"sh", "-c", "exec \"$@\" 2>>\"$0\"", Log()};
  logged.insert(logged.end(), argv.begin(), argv.end());
  return Child(Command{.argv = logged, .display = display, .env = env});
}

Child Desktop::AsNobody(std::vector<std::string> argv, std::map<std::string, std::string> env) {
  argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(kNobody),
                             "--regid=" + std::to_string(kNobody), "--clear-groups"});
  if (!display_.empty()) env.emplace("DISPLAY", display_);
  return Spawn(argv, env);
}

std::string Desktop::WithLog(const std::string& why) {
  std::ifstream in(Log());
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last.empty() ? why : why + " (it said: " + last + ")";
}

std::string Desktop::Reporter() {
  std::string path = dir_ + "/report";
  std::ofstream(path) << "#!/bin/sh\n"
                      << "printf '%s\\n%s\\n%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" "
                         "\"$WAYLAND_DISPLAY\" \"$DBUS_SESSION_BUS_ADDRESS\" > "
                      << dir_ << "/displays.tmp\n"
                      << "mv " << dir_ << "/displays.tmp " << dir_
                      << "/displays\n"
                      // mutter ends with its client: stay until the desktop goes.
                      << "while [ -d " << dir_ << " ]; do sleep 1; done\n";
  chmod(path.c_str(), 0755);
  return path;
}

std::string Desktop::ReadReport() {
  for (auto until = Clock::now() + milliseconds(30000); Clock::now() < until; Sleep(50)) {
    std::ifstream in(dir_ + "/displays");
    if (in && std::getline(in, display_) && std::getline(in, xauthority_) &&
        std::getline(in, wayland_) && std::getline(in, bus_))
      return display_.empty() ? "its client got no X display" : "";
    if (!desktop_.Running()) return "the compositor ended at start-up";
  }
  return "the compositor started no client within 30 s";
}

std::string Desktop::WaitForManager() {
  auto until = Clock::now() + milliseconds(20000);
  // A window manager to wait for: a Wayland compositor's, or the one it was given on our Xvfb.
  const bool managed = !kind_->manager.empty() || kind_->start != &Desktop::StartOnXvfb;
  const bool named = managed && kind_->names_itself;
  while (named && !Property(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) && Clock::now() < until) {
    if (!desktop_.Running()) return "the window manager ended at start-up";
    Sleep(20);
  }
  if (named && !Property(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW))
    return "no window manager came up";
  auto left = [&] {
    return std::max(0, int(std::chrono::duration_cast<milliseconds>(until - Clock::now()).count()));
  };
  if (managed) FramesNewWindows(dpy_, left());
  if (kind_->takes_pointer_at_start && !PassesPointer(dpy_, left()))
    return "it never let the pointer through to a window";
  if (kind_->composites) {
    Atom cm = XInternAtom(dpy_, "_NET_WM_CM_S0", False);
    while (!XGetSelectionOwner(dpy_, cm) && Clock::now() < until) Sleep(20);
    if (!XGetSelectionOwner(dpy_, cm)) return "the compositor never took the screen";
    // Then it paints the screen over, our grey root with it, a part at a time: in its own
    // time, or on a new window; or it shows the root as it is.
    auto painted = [&] {
      auto shot = Read(dpy_, root_,
                       {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)),
                        DisplayHeight(dpy_, DefaultScreen(dpy_))});
      return shot && std::find(shot->px.begin(), shot->px.end(), kGrey) == shot->px.end();
    };
    while (!kind_->shows_root && !painted() && Clock::now() < until)
      FramesNewWindows(dpy_, 500), Sleep(200);
    if (!managed) return "";
  }
  if (kind_->overview_over_bus)
    if (std::string why = LeaveOverview(); !why.empty()) return why;
  if (kind_->has_panel) {
    screen_ = PrimaryMonitor();  // where the work area lies
    while (WorkArea().height >= kHeight && Clock::now() < until) Sleep(20);
    if (WorkArea().height >= kHeight) return "the panel never took its place";
  }
  return "";
}

std::string Desktop::StartBuses() {
  std::filesystem::create_directories(dir_ + "/config/glib-2.0/settings");
  std::ofstream(dir_ + "/config/glib-2.0/settings/keyfile") << kGnomeSettings;
  buses_.emplace("GSETTINGS_BACKEND", "keyfile");
  struct Bus {
    const char *name, *variable;
    Child* daemon;
  };
  for (const Bus& bus : {Bus{"system", "DBUS_SYSTEM_BUS_ADDRESS", &system_bus_},
                         Bus{"session", "DBUS_SESSION_BUS_ADDRESS", &session_bus_}}) {
    std::string socket = dir_ + "/" + bus.name + "_bus";
    *bus.daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket});
    if (!Eventually([&] { return std::filesystem::exists(socket); }, 5000))
      return std::string("no ") + bus.name + " bus of our own";
    buses_.emplace(bus.variable, "unix:path=" + socket);
  }
  return "";
}

std::string Desktop::LeaveOverview() {
  auto overview = [&] { return ShellCall("Get org.gnome.Shell OverviewActive"); };
  if (!Eventually([&] { return overview() == "(<true>,)\n"; }, 20000, 100))
    return "it never showed its overview: " + overview();
  return ShowOverview(false);
}

}  // namespace harness
