// A real desktop started headless for the tests: a Wayland compositor with its Xwayland, or an
// X window manager (and panel) on an Xvfb of its own; our connection to its X server, and what
// the desktop offers a person: its screen, its list of windows, its close, a screenshot.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "../e2e/Harness.h"

namespace desktops {

using namespace e2e;

enum class Kind {
  kMutterWayland,
  kMutterX11,
  kKwinWayland,
  kKwinX11,
  kSway,
  kWeston,
  kIcewm,
  kOpenboxTint2
};

// The desktops by the names the test entries give them.
inline const std::map<std::string, Kind> kKinds = {{"mutter-wayland", Kind::kMutterWayland},
                                                   {"mutter-x11", Kind::kMutterX11},
                                                   {"kwin-wayland", Kind::kKwinWayland},
                                                   {"kwin-x11", Kind::kKwinX11},
                                                   {"sway", Kind::kSway},
                                                   {"weston", Kind::kWeston},
                                                   {"icewm", Kind::kIcewm},
                                                   {"openbox-tint2", Kind::kOpenboxTint2}};

// Sizes that are not multiples of ten, so that every run turns past at least one edge per axis.
constexpr int kWidth = 643, kHeight = 487;

// The unprivileged user sway runs as (it refuses root).
constexpr int kNobody = 65534;

// Standard output of a shell command (of our own making: no outside input goes into it).
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline bool Installed(const char* program) {
  return !Output(std::string("command -v ") + program).empty();
}

// A window of the program, as the X server has it.
struct Found {
  Window window;
  Rect place;  // root-relative
  bool unmanaged;
};

class Desktop {
 public:
  // Starts the desktop; an empty string once it runs, else why it could not.
  std::string Start(Kind kind) {
    kind_ = kind;
    char dir_template[] = "/tmp/pocklewit-desktop-XXXXXX";
    if (!mkdtemp(dir_template)) return "cannot make a runtime directory";
    dir_ = dir_template;
    if (std::string why = Launch(); !why.empty()) return WithLog(why);
    if (kind_ == Kind::kSway) {
      // sway's Xwayland belongs to its user: let ours in.
      std::map<std::string, std::string> env;
      if (!xauthority_.empty()) env.emplace("XAUTHORITY", xauthority_);
      for (auto until = Clock::now() + milliseconds(10000);
           AsNobody({"xhost", "+si:localuser:root"}, env).WaitExit(5000) != 0 &&
           Clock::now() < until;)
        Sleep(100);
    }
    if (!xauthority_.empty())
      setenv("XAUTHORITY", xauthority_.c_str(), 1);
    else
      unsetenv("XAUTHORITY");
    setenv("DISPLAY", display_.c_str(), 1);
    // The Xwayland of a Wayland desktop may still be starting.
    for (auto until = Clock::now() + milliseconds(20000); !dpy_ && Clock::now() < until; Sleep(50))
      dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) return WithLog("cannot open its X display " + display_);
    XSetErrorHandler(CountError);
    root_ = DefaultRootWindow(dpy_);
    if (std::string why = WaitForManager(); !why.empty()) return WithLog(why);
    screen_ = PrimaryMonitor();
    return "";
  }

  ~Desktop() {
    if (dpy_) XCloseDisplay(dpy_);
    panel_ = Child();
    // Asked to end first, so that it takes its Xwayland's sockets and lock files along.
    if (desktop_.Running()) kill(-desktop_.pid(), SIGTERM), desktop_.WaitExit(3000);
    desktop_ = Child();
    xvfb_.reset();
    // A desktop that is still going may remove its own files meanwhile: not an error.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  Kind kind() const { return kind_; }
  bool Wayland() const {
    return kind_ == Kind::kMutterWayland || kind_ == Kind::kKwinWayland || kind_ == Kind::kSway ||
           kind_ == Kind::kWeston;
  }
  Display* dpy() { return dpy_; }
  Window root() const { return root_; }
  // The primary monitor, root-relative: the program's screen.
  const Rect& screen() const { return screen_; }

  // The program's viewable windows: those of class "Pocklewit".
  std::vector<Found> ProgramWindows() {
    std::vector<Found> found;
    Collect(root_, found);
    return found;
  }

  // The program's viewable window of that size, once there is one (and while `program` runs).
  std::optional<Found> Find(Child& program, int width, int height, int ms = 15000) {
    for (auto until = Clock::now() + milliseconds(ms); Clock::now() < until; Sleep(5)) {
      for (const Found& f : ProgramWindows())
        if (f.place.width == width && f.place.height == height) return f;
      if (!program.Running()) break;
    }
    return std::nullopt;
  }

  // Whether the program has shown a window of its own (of any size) while it runs.
  bool Appeared(Child& program) {
    for (auto until = Clock::now() + milliseconds(15000); Clock::now() < until; Sleep(5)) {
      if (!ProgramWindows().empty()) return true;
      if (!program.Running()) break;
    }
    return false;
  }

  // What the program has on the screen, for messages.
  std::string Describe() {
    std::ostringstream out;
    out << "the program's windows:";
    for (const Found& f : ProgramWindows())
      out << " " << f.place.width << "x" << f.place.height << "+" << f.place.x << "+" << f.place.y
          << (f.unmanaged ? " unmanaged;" : " managed;");
    return out.str();
  }

  Rect Place(Window w) {
    int x = 0, y = 0;
    Window child;
    XWindowAttributes a = {};
    if (!XGetWindowAttributes(dpy_, w, &a)) return {};
    XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  // The window's own pixels, when it lies wholly on the root.
  std::optional<Picture> Pixels(Window w) {
    XGrabServer(dpy_);
    Rect r = Place(w);
    std::optional<Picture> p;
    int rw = DisplayWidth(dpy_, DefaultScreen(dpy_)), rh = DisplayHeight(dpy_, DefaultScreen(dpy_));
    if (r.width > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= rw && r.y + r.height <= rh)
      p = Image(w, 0, 0, r.width, r.height);
    XUngrabServer(dpy_);
    XSync(dpy_, False);
    return p;
  }

  // Whether the window shows `want` within a second and a half.
  testing::AssertionResult Shows(Window w, const Picture& want) {
    for (auto until = Clock::now() + milliseconds(1500);; Sleep(5)) {
      testing::AssertionResult same = SamePixels(Pixels(w), want);
      if (same || Clock::now() >= until) return same;
    }
  }

  // What the primary monitor shows, where this desktop lets us read it: the X root on an X
  // window manager, the compositor's output on sway. Nothing where neither can be had.
  bool CanScreenshot() const { return !Wayland() || kind_ == Kind::kSway; }
  std::optional<Picture> Screenshot() {
    if (kind_ != Kind::kSway)
      return Image(root_, screen_.x, screen_.y, screen_.width, screen_.height);
    std::string ppm = Output("XDG_RUNTIME_DIR=" + dir_ + " WAYLAND_DISPLAY=" + wayland_ +
                             " grim -t ppm - 2>/dev/null");
    int w = 0, h = 0, max = 0, header = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header) != 3 || max != 255)
      return std::nullopt;
    size_t at = header + 1;
    if (ppm.size() < at + size_t(w) * h * 3) return std::nullopt;
    Picture p{w, h, {}};
    for (size_t i = 0; i < size_t(w) * h; i++, at += 3)
      p.px.push_back(std::uint32_t(std::uint8_t(ppm[at])) << 16 |
                     std::uint32_t(std::uint8_t(ppm[at + 1])) << 8 | std::uint8_t(ppm[at + 2]));
    return p;
  }

  // The part of the primary monitor left to windows, screen-relative: panels take the rest.
  Rect WorkArea() {
    auto area = Property(root_, "_NET_WORKAREA", XA_CARDINAL);
    if (!area || area->size() < 4) return {0, 0, screen_.width, screen_.height};
    return {int((*area)[0]) - screen_.x, int((*area)[1]) - screen_.y, int((*area)[2]),
            int((*area)[3])};
  }

  // The windows the desktop lists for a task bar, where it keeps such a list: sway's own tree
  // of views (its _NET_CLIENT_LIST holds unmanaged windows too), elsewhere _NET_CLIENT_LIST.
  bool HasClientList() {
    return kind_ == Kind::kSway || Property(root_, "_NET_CLIENT_LIST", XA_WINDOW).has_value();
  }
  // The titles of sway's views of class "Pocklewit".
  std::vector<std::string> SwayViews() {
    std::string tree = SwayMsg("-t get_tree");
    std::vector<std::string> titles;
    const std::string cls = "\"class\": \"Pocklewit\"";
    for (size_t at = tree.find(cls); at != std::string::npos; at = tree.find(cls, at + 1)) {
      // The view's window_properties hold its class and its title.
      size_t open = tree.rfind('{', at), close = tree.find('}', at);
      std::string props = tree.substr(open, close - open);
      size_t t = props.find("\"title\": \"");
      titles.push_back(
          t == std::string::npos ? "" : props.substr(t + 10, props.find('"', t + 10) - (t + 10)));
    }
    return titles;
  }
  std::vector<Window> ListedProgramWindows() {
    std::vector<Window> listed;
    for (long w : Property(root_, "_NET_CLIENT_LIST", XA_WINDOW).value_or(std::vector<long>{}))
      if (Class(Window(w)) == "Pocklewit") listed.push_back(Window(w));
    return listed;
  }

  // Whether the desktop's window manager says it supports `atom`.
  bool Supports(const char* atom) {
    auto supported = Property(root_, "_NET_SUPPORTED", XA_ATOM);
    Atom a = XInternAtom(dpy_, atom, False);
    return supported &&
           std::find(supported->begin(), supported->end(), long(a)) != supported->end();
  }
  // The desktop's own close, as its task bar or a command would give it; false where it has none
  // we can reach.
  bool Close() {
    if (kind_ == Kind::kSway)
      return SwayMsg("'[class=\"Pocklewit\"] kill'").find("true") != std::string::npos;
    if (!Supports("_NET_CLOSE_WINDOW")) return false;
    auto listed = ListedProgramWindows();
    if (listed.empty()) return false;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = listed[0];
    e.xclient.message_type = XInternAtom(dpy_, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // from a pager or task bar
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(dpy_, False);
    return true;
  }
  bool HasCloseCommand() { return kind_ == Kind::kSway || Supports("_NET_CLOSE_WINDOW"); }

  std::optional<std::vector<long>> Property(Window w, const char* name, Atom type) {
    return e2e::Property(dpy_, w, name, type);
  }
  std::optional<std::string> Text(Window w, const char* name, const char* type) {
    return e2e::Text(dpy_, w, name, type);
  }

 private:
  std::string Launch() {
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    switch (kind_) {
      case Kind::kMutterWayland:
        if (!Installed("mutter")) return "mutter is not installed";
        // A second monitor to the right of the primary one: the program keeps to the primary.
        desktop_ = Spawn({"dbus-run-session", "--", "mutter", "--wayland", "--headless",
                          "--virtual-monitor", size, "--virtual-monitor", "320x240",
                          "--wayland-display", Socket(), "--", Reporter()});
        return ReadReport();
      case Kind::kKwinWayland: {
        if (!Installed("kwin_wayland")) return "kwin_wayland is not installed";
        // The installed binary carries a file capability that a sandbox may refuse; a copy has
        // none.
        std::string kwin = dir_ + "/kwin_wayland", installed = Output("command -v kwin_wayland");
        std::filesystem::copy_file(installed.substr(0, installed.find('\n')), kwin);
        desktop_ = Spawn(
            {"dbus-run-session", "--", kwin, "--virtual", "--width", std::to_string(kWidth),
             "--height", std::to_string(kHeight), "--output-count", "2", "--xwayland", "--socket",
             Socket(), "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", Reporter()},
            {{"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}});
        return ReadReport();
      }
      case Kind::kSway: {
        if (!Installed("sway")) return "sway is not installed";
        if (chown(dir_.c_str(), kNobody, kNobody) != 0) return "cannot hand sway its directory";
        std::ofstream(dir_ + "/sway.conf") << "xwayland force\n"
                                           << "output HEADLESS-1 mode " << size << "\n"
                                           << "exec " << Reporter() << "\n";
        chmod((dir_ + "/sway.conf").c_str(), 0644);
        desktop_ = AsNobody({"sway", "-c", dir_ + "/sway.conf"}, {{"WLR_BACKENDS", "headless"},
                                                                  {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                                  {"WLR_RENDERER", "pixman"},
                                                                  {"HOME", dir_}});
        return ReadReport();
      }
      case Kind::kWeston: {
        if (!Installed("weston")) return "weston is not installed";
        std::string log = dir_ + "/weston.log";
        desktop_ = Spawn({"weston", "--backend=headless-backend.so", "--xwayland",
                          "--socket=" + Socket(), "--width=" + std::to_string(kWidth),
                          "--height=" + std::to_string(kHeight), "--log=" + log});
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
      default:
        return StartXvfb();
    }
  }

  // An X window manager, and a panel where there is one, on an Xvfb of our own.
  std::string StartXvfb() {
    const char* program = kind_ == Kind::kMutterX11 ? "mutter"
                          : kind_ == Kind::kKwinX11 ? "kwin_x11"
                          : kind_ == Kind::kIcewm   ? "icewm"
                                                    : "openbox";
    if (!Installed(program)) return std::string(program) + " is not installed";
    if (kind_ == Kind::kOpenboxTint2 && !Installed("tint2")) return "tint2 is not installed";
    // icewm and openbox get a second, smaller monitor on the left of the primary one, so that the
    // program's screen starts at 320,0 there.
    const bool two = kind_ == Kind::kIcewm || kind_ == Kind::kOpenboxTint2;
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
    XSetWindowBackground(xvfb_->dpy(), xvfb_->root(), 0x808080);
    XClearWindow(xvfb_->dpy(), xvfb_->root());
    XSync(xvfb_->dpy(), False);
    std::map<std::string, std::string> env = {{"DISPLAY", display_}};
    switch (kind_) {
      case Kind::kMutterX11:
        desktop_ =
            Spawn({"dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"}, env);
        break;
      case Kind::kKwinX11:
        desktop_ =
            Spawn({"dbus-run-session", "--", "kwin_x11", "--replace", "--no-kactivities"}, env);
        break;
      case Kind::kIcewm:
        desktop_ = Spawn({"icewm"}, env);
        break;
      default:
        desktop_ = Spawn({"openbox", "--sm-disable"}, env);
        panel_ = Spawn({"tint2"}, env);
        break;
    }
    return "";
  }

  // A private environment for the desktop: its own runtime, configuration and data directories.
  Child Spawn(const std::vector<std::string>& argv, std::map<std::string, std::string> env = {}) {
    for (const char* d : {"config", "data", "cache"})
      std::filesystem::create_directories(dir_ + "/" + d);
    env.emplace("XDG_RUNTIME_DIR", dir_);
    env.emplace("XDG_CONFIG_HOME", dir_ + "/config");
    env.emplace("XDG_DATA_HOME", dir_ + "/data");
    env.emplace("XDG_CACHE_HOME", dir_ + "/cache");
    auto it = env.find("DISPLAY");
    // What the desktop says goes to its log, read when it fails to start.
    std::vector<std::string> logged = {"sh", "-c", "exec \"$@\" 2>>\"$0\"", Log()};
    logged.insert(logged.end(), argv.begin(), argv.end());
    return Child(logged, it == env.end() ? "" : it->second, it == env.end(), false, env);
  }
  Child AsNobody(std::vector<std::string> argv, std::map<std::string, std::string> env = {}) {
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(kNobody),
                               "--regid=" + std::to_string(kNobody), "--clear-groups"});
    if (!display_.empty()) env.emplace("DISPLAY", display_);
    return Spawn(argv, env);
  }

  std::string Log() const { return dir_ + "/desktop.log"; }
  // Why the desktop did not start, with the last thing it said.
  std::string WithLog(const std::string& why) {
    std::ifstream in(Log());
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return last.empty() ? why : why + " (it said: " + last + ")";
  }

  // A Wayland socket name of this desktop's own.
  std::string Socket() const { return "wayland-" + dir_.substr(dir_.rfind('-') + 1); }

  // A script the compositor starts as its client: it writes down the displays it was given.
  std::string Reporter() {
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
  std::string ReadReport() {
    for (auto until = Clock::now() + milliseconds(30000); Clock::now() < until; Sleep(50)) {
      std::ifstream in(dir_ + "/displays");
      if (in && std::getline(in, display_) && std::getline(in, xauthority_) &&
          std::getline(in, wayland_))
        return display_.empty() ? "its client got no X display" : "";
      if (!desktop_.Running()) return "the compositor ended at start-up";
    }
    return "the compositor started no client within 30 s";
  }

  // Waits until the window manager runs and frames a new window; panels take their place.
  std::string WaitForManager() {
    auto until = Clock::now() + milliseconds(20000);
    while (!Property(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) && Clock::now() < until) {
      if (!desktop_.Running()) return "the window manager ended at start-up";
      Sleep(20);
    }
    if (!Property(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) return "no window manager came up";
    Window probe = XCreateSimpleWindow(dpy_, root_, 0, 0, 10, 10, 0, 0, 0);
    Atom wm_state = XInternAtom(dpy_, "WM_STATE", False);
    for (int i = 0; !Property(probe, "WM_STATE", wm_state) && Clock::now() < until; i++) {
      if (i % 50 == 0) XUnmapWindow(dpy_, probe), XMapWindow(dpy_, probe), XSync(dpy_, False);
      Sleep(20);
    }
    XDestroyWindow(dpy_, probe);
    XSync(dpy_, False);
    if (kind_ == Kind::kMutterX11 || kind_ == Kind::kKwinX11) {
      // These composite the screen once they have set up: before that it shows the bare root.
      Atom cm = XInternAtom(dpy_, "_NET_WM_CM_S0", False);
      while (!XGetSelectionOwner(dpy_, cm) && Clock::now() < until) Sleep(20);
      if (!XGetSelectionOwner(dpy_, cm)) return "the compositor never took the screen";
    }
    if (kind_ == Kind::kIcewm || kind_ == Kind::kOpenboxTint2) {
      while (WorkArea().height >= kHeight && Clock::now() < until) Sleep(20);
      if (WorkArea().height >= kHeight) return "the panel never took its place";
    }
    return "";
  }

  // The primary RandR monitor (else the first; else the X screen), root-relative.
  Rect PrimaryMonitor() {
    std::istringstream in(Output("xrandr --listmonitors 2>/dev/null"));
    std::optional<Rect> first, primary;
    for (std::string line; std::getline(in, line);) {
      // " 0: +*NAME 643/170x487/129+0+0  NAME": '*' marks the primary one.
      size_t colon = line.find(": ");
      if (colon == std::string::npos || line.compare(0, 8, "Monitors") == 0) continue;
      std::istringstream words(line.substr(colon + 2));
      std::string name, geometry;
      words >> name >> geometry;
      Rect r;
      if (std::sscanf(geometry.c_str(), "%d/%*dx%d/%*d+%d+%d", &r.width, &r.height, &r.x, &r.y) !=
          4)
        continue;
      if (!first) first = r;
      if (name.find('*') != std::string::npos && !primary) primary = r;
    }
    if (primary) return *primary;
    if (first) return *first;
    return {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)),
            DisplayHeight(dpy_, DefaultScreen(dpy_))};
  }

  std::optional<Picture> Image(Window w, int x, int y, int width, int height) {
    XImage* img = XGetImage(dpy_, w, x, y, width, height, AllPlanes, ZPixmap);
    XSync(dpy_, False);
    if (!img) return std::nullopt;
    Picture p{width, height, {}};
    for (int j = 0; j < height; j++)
      for (int i = 0; i < width; i++) p.px.push_back(XGetPixel(img, i, j) & 0xFFFFFF);
    XDestroyImage(img);
    return p;
  }

  std::string Class(Window w) {
    XClassHint hint = {};
    if (!XGetClassHint(dpy_, w, &hint)) return "";
    std::string cls = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name), XFree(hint.res_class);
    return cls;
  }

  void Collect(Window w, std::vector<Found>& found) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n; i++) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
      if (Class(kids[i]) == "Pocklewit")
        found.push_back({kids[i], Place(kids[i]), a.override_redirect != 0});
      else
        Collect(kids[i], found);
    }
    if (kids) XFree(kids);
  }

  std::string SwayMsg(const std::string& args) {
    std::string socket;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) socket = e.path();
    return Output("swaymsg -s " + socket + " " + args + " 2>&1");
  }

  Kind kind_ = Kind::kIcewm;
  std::string dir_, display_, xauthority_, wayland_;
  std::unique_ptr<Session> xvfb_;  // the X server of an X window manager
  Child desktop_, panel_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  Rect screen_;
};

}  // namespace desktops
