// What a desktop offers a person, read through our connection to its X server and through its
// own tools: the program's windows, the screen, the work area, the list of windows, the close.
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "Desktop.h"
#include "Input.h"

namespace harness {

// Answers questions about the desktop in two ways: by walking the window tree and reading
// properties over the X connection, and by running command-line tools and parsing what they print.
// Where the desktop's row in kind_ names a function or value of its own for a job, that one is
// used; the work area and the close otherwise go by the root's _NET_ properties. OnScreen turns
// root coordinates into ones counted from the corner of screen_, which WorkArea's results use too.
Rect Desktop::OnScreen(Rect r) const {
  r.x -= screen_.x;
  r.y -= screen_.y;
  return r;
}

std::map<std::string, std::string> Desktop::ProgramEnv(Backend backend) const {
  if (wayland_.empty()) return {};
  std::map<std::string, std::string> env = {{"WAYLAND_DISPLAY", wayland_},
                                            {"XDG_RUNTIME_DIR", dir_}};
  // With a layer shell the program can also run natively, so an X11 run has to say so.
  if (backend == kX11 && kind_->layer_shell) env["POCKLEWIT_BACKEND"] = "x11";
  return env;
}

// Nothing is kept between calls: the tree is walked again from the root, so Find and Appeared see
// windows come and go as they poll.
std::vector<Found> Desktop::ProgramWindows() {
  std::vector<Found> found;
  Collect(root_, found);
  return found;
}

std::optional<Found> Desktop::Find(Child& program, int width, int height, int ms) {
  for (auto until = Clock::now() + milliseconds(ms); Clock::now() < until; Sleep(5)) {
    for (const Found& f : ProgramWindows())
      if (f.place.width == width && f.place.height == height) return f;
    // Checked after the windows, so a program that has ended stops the wait at once instead of
    // using up `ms`.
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

std::optional<Picture> Desktop::Screenshot() {
  // A row whose screenshot is null gives no picture, which callers must allow for.
  return kind_->screenshot ? (this->*kind_->screenshot)() : std::nullopt;
}

std::optional<Picture> Desktop::RootScreenshot() { return Read(dpy_, root_, screen_); }

std::optional<Picture> Desktop::GrimScreenshot() {
  // If grim fails, its output does not parse as a picture and the result is empty.
  return FromPpm(Output("XDG_RUNTIME_DIR=" + dir_ + " WAYLAND_DISPLAY=" + wayland_ +
                        " grim -t ppm - 2>/dev/null"));
}

// Through its bus, with the system's Python, whose GObject bindings the packages give.
std::optional<Picture> Desktop::ShellScreenshot() {
  return FromPpm(Output("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ +
                        "/session_bus /usr/bin/python3 " POCKLEWIT_SHELL_SCREENSHOT
                        " 2>/dev/null"));
}

// Its first output, through its screenshot interface on its bus, which it opens to any caller
// where started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS: asked of a server of ours in the
// system's Python, as GNOME Shell's, started with the first screenshot and kept.
std::optional<Picture> Desktop::KwinScreenshot() {
  // Also starts a new server when the last one has ended.
  if (shooter_fd_ < 0 || !shooter_.Running()) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
    // The server's end, not closed on exec.
    int theirs = fcntl(pair[1], F_DUPFD, 3);
    close(pair[1]);
    // The descriptor keeps its number across the exec, so the number in argv is valid there;
    // keep_fd spares it when Child closes the rest. Assigning ends any earlier server.
    shooter_ = Child(
        Command{.argv = {"/usr/bin/python3", POCKLEWIT_KWIN_SCREENSHOT, std::to_string(theirs)},
                .env = {{"DBUS_SESSION_BUS_ADDRESS", bus_}},
                .keep_fd = theirs});
    // Our copy has to go, or read() below would never see the end of the stream once the server
    // ends.
    close(theirs);
    if (shooter_fd_ >= 0) close(shooter_fd_);
    shooter_fd_ = pair[0];
  }
  Rect r = FirstOutput();
  std::string ask = std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                    std::to_string(r.width) + " " + std::to_string(r.height) + "\n";
  if (write(shooter_fd_, ask.data(), ask.size()) != ssize_t(ask.size())) return std::nullopt;
  // Its length on a line, then the picture.
  std::string answer;
  size_t size = 0;
  char buf[1 << 16];
  // The socket stays open between pictures, so the length, not the end of the stream, tells when
  // one is complete. A size of 0 means the length line has not fully arrived.
  for (ssize_t n; (n = read(shooter_fd_, buf, sizeof buf)) > 0;) {
    answer.append(buf, size_t(n));
    size_t eol = answer.find('\n');
    // The total counts the length line too: for "921615\n", eol is 6 and size is 921615 + 6 + 1 =
    // 921622.
    if (eol != std::string::npos && !size) size = std::stoul(answer.substr(0, eol)) + eol + 1;
    if (size && answer.size() >= size) return FromPpm(answer.substr(answer.find('\n') + 1));
  }
  return std::nullopt;
}

std::optional<Picture> Desktop::FromPpm(const std::string& ppm) {
  int w = 0, h = 0, max = 0, header = 0;
  // %n is not counted in sscanf's result, so a full header gives 3. Only 8-bit samples are taken.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header) != 3 || max != 255)
    return std::nullopt;
  // One whitespace byte ends the header: "P6 2 1 255" is 10 long, so its pixels start at 11 and
  // the text must have at least 11 + 6 = 17 bytes.
  size_t at = header + 1;
  if (ppm.size() < at + size_t(w) * h * 3) return std::nullopt;
  Picture p{w, h, {}};
  // Packs each pixel as 0xRRGGBB. The casts to uint8_t keep bytes above 127 from being
  // sign-extended over the other channels.
  for (size_t i = 0; i < size_t(w) * h; i++, at += 3)
    p.px.push_back(std::uint32_t(std::uint8_t(ppm[at])) << 16 |
                   std::uint32_t(std::uint8_t(ppm[at + 1])) << 8 | std::uint8_t(ppm[at + 2]));
  return p;
}

Rect Desktop::WorkArea() {
  // A row's own area is returned as it stands, so it must already be counted from the screen's
  // corner.
  if (kind_->work_area) return *kind_->work_area;
  // The property holds four numbers for each virtual desktop; the first desktop's are used.
  auto area = Property(root_, "_NET_WORKAREA", XA_CARDINAL);
  if (area && area->size() >= 4)
    return {int((*area)[0]) - screen_.x, int((*area)[1]) - screen_.y, int((*area)[2]),
            int((*area)[3])};
  // Each panel's strut: how far it reaches in from the left, right, top and bottom of the root.
  long left = 0, right = 0, top = 0, bottom = 0;
  for (Window w : Children(dpy_, root_)) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) continue;
    auto strut = Property(w, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL);
    // The older property has the same first four numbers, so both are read alike below.
    if (!strut || strut->size() < 4) strut = Property(w, "_NET_WM_STRUT", XA_CARDINAL);
    if (!strut || strut->size() < 4) continue;
    // Struts on one edge overlap rather than add up: panels of 24 and 30 at the top reserve 30.
    left = std::max(left, (*strut)[0]), right = std::max(right, (*strut)[1]);
    top = std::max(top, (*strut)[2]), bottom = std::max(bottom, (*strut)[3]);
  }
  const int root_w = DisplayWidth(dpy_, DefaultScreen(dpy_));
  const int root_h = DisplayHeight(dpy_, DefaultScreen(dpy_));
  // Struts count from the root's edges, not the monitor's, so the free area is worked out for the
  // whole root and then cut to the monitor. With a 1280x480 root, a bottom strut of 24 and a
  // 640x480 screen_ at 640,0, free is 1280x456 at 0,0 and the result 640x456 at 0,0.
  Rect free{int(left), int(top), root_w - int(left + right), root_h - int(top + bottom)};
  // Where it overlaps the primary monitor.
  int x0 = std::max(free.x, screen_.x), y0 = std::max(free.y, screen_.y);
  int x1 = std::min(free.x + free.width, screen_.x + screen_.width);
  int y1 = std::min(free.y + free.height, screen_.y + screen_.height);
  return {x0 - screen_.x, y0 - screen_.y, x1 - x0, y1 - y0};
}

bool Desktop::HasClientList() {
  return kind_->own_list || Property(root_, "_NET_CLIENT_LIST", XA_WINDOW).has_value();
}

// Call only where the row has own_list; the pointer is not checked here.
std::vector<std::string> Desktop::OwnList() { return (this->*kind_->own_list)(); }

// Gives one entry for each matching view, X11 ones first, with an empty string where no title is
// found. It searches the JSON as text, so the patterns depend on swaymsg's spacing.
std::vector<std::string> Desktop::SwayViews() {
  std::string tree = SwayMsg("-t get_tree");
  std::vector<std::string> titles;
  auto text_after = [&](size_t at, size_t key_length) {
    at += key_length;
    return tree.substr(at, tree.find('"', at) - at);
  };
  const std::string cls = "\"class\": \"Pocklewit\"";
  for (size_t at = tree.find(cls); at != std::string::npos; at = tree.find(cls, at + 1)) {
    // An X11 view's window_properties hold its class and its title.
    size_t open = tree.rfind('{', at), close = tree.find('}', at);
    // Searched from the opening brace, as the title may stand before the class. One found past the
    // closing brace belongs to another view, and npos fails the same test. The 10 is the length of
    // the key with its opening quote.
    size_t t = tree.find("\"title\": \"", open);
    titles.push_back(t < close ? text_after(t, 10) : "");
  }
  // A Wayland view has its app id, and its title as its name before it.
  const std::string app_id = "\"app_id\": \"pocklewit\"";
  for (size_t at = tree.find(app_id); at != std::string::npos; at = tree.find(app_id, at + 1)) {
    size_t name = tree.rfind("\"name\": \"", at);
    titles.push_back(name == std::string::npos ? "" : text_after(name, 9));
  }
  return titles;
}

std::vector<Window> Desktop::ListedProgramWindows() {
  std::vector<Window> listed;
  // A missing list counts as empty. The list's order is kept, and Close takes the first window.
  for (long w : Property(root_, "_NET_CLIENT_LIST", XA_WINDOW).value_or(std::vector<long>{})) {
    // A window manager manages no override-redirect window, whatever its list says (Enlightenment
    // and sway list them too).
    XWindowAttributes a;
    if (Class(dpy_, Window(w)) == "Pocklewit" && XGetWindowAttributes(dpy_, Window(w), &a) &&
        !a.override_redirect)
      listed.push_back(Window(w));
  }
  return listed;
}

bool Desktop::Supports(const char* atom) {
  auto supported = Property(root_, "_NET_SUPPORTED", XA_ATOM);
  // Creates the atom if the server lacks it; it is then simply not in the list.
  Atom a = XInternAtom(dpy_, atom, False);
  return supported && std::find(supported->begin(), supported->end(), long(a)) != supported->end();
}

bool Desktop::HasCloseCommand() { return kind_->own_close || Supports("_NET_CLOSE_WINDOW"); }

// True from the _NET_CLOSE_WINDOW path means that the request was sent, not that the window has
// closed; callers have to wait for that themselves.
bool Desktop::Close() {
  if (kind_->own_close) return (this->*kind_->own_close)();
  if (!Supports("_NET_CLOSE_WINDOW")) return false;
  auto listed = ListedProgramWindows();
  if (listed.empty()) return false;
  AskManager(dpy_, listed[0], "_NET_CLOSE_WINDOW", {CurrentTime, kFromPager});
  return true;
}

// Enlightenment takes no close request from outside (_NET_CLOSE_WINDOW); its own command closes
// a window it manages, as its task bar's menu does.
bool Desktop::EnlightenmentClose() {
  const std::string remote =
      "DBUS_SESSION_BUS_ADDRESS='" + buses_["DBUS_SESSION_BUS_ADDRESS"] + "' enlightenment_remote ";
  // "NAME ID" a line, under a heading.
  std::istringstream in(Output(remote + "-window-list 2>&1"));
  for (std::string line; std::getline(in, line);) {
    unsigned long id = 0;
    // Names may hold spaces, so the ID is taken from the end, past trailing blanks: "My window
    // 4194311 " gives 4194311.
    size_t space = line.rfind(' ', line.find_last_not_of(' '));
    if (space == std::string::npos || std::sscanf(line.c_str() + space, "%lu", &id) != 1 ||
        Class(dpy_, Window(id)) != "Pocklewit")
      continue;
    // Errors are joined to the output, so silence is taken as success. Only the first matching
    // window is closed.
    return Output(remote + "-window-close " + std::to_string(id) + " 2>&1").empty();
  }
  return false;
}

bool Desktop::SwayKill() {
  // An Xwayland view is matched by its class, a native one by its app id. The single quotes keep
  // the shell from touching the criteria; "true" comes from sway's success reply.
  for (const char* criteria : {"'[class=\"Pocklewit\"] kill'", "'[app_id=\"pocklewit\"] kill'"})
    if (SwayMsg(criteria).find("true") != std::string::npos) return true;
  return false;
}

Rect Desktop::PrimaryMonitor() {
  std::istringstream in(Output("xrandr --listmonitors 2>/dev/null"));
  std::optional<Rect> first, primary;
  for (std::string line; std::getline(in, line);) {
    // " 0: +*NAME 643/170x487/129+0+0  NAME": '*' marks the primary one.
    size_t colon = line.find(": ");
    // The heading, "Monitors: 2", holds a colon and a space too, so it is skipped by name.
    if (colon == std::string::npos || line.compare(0, 8, "Monitors") == 0) continue;
    std::istringstream words(line.substr(colon + 2));
    std::string name, geometry;
    words >> name >> geometry;
    Rect r;
    // The millimetres are read but not stored or counted, hence 4: "640/170x480/129+640+0" gives
    // 640x480 at 640,0.
    if (std::sscanf(geometry.c_str(), "%d/%*dx%d/%*d+%d+%d", &r.width, &r.height, &r.x, &r.y) != 4)
      continue;
    if (!first) first = r;
    if (name.find('*') != std::string::npos && !primary) primary = r;
  }
  if (primary) return *primary;
  if (first) return *first;
  return {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
}

// Goes down through window managers' frames and stops at a program window, so its own children are
// not listed. A window that is not viewable is skipped with all below it, as nothing under it can
// be viewable.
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

// `args` starts with the method's name, Get or Set, which completes the interface name before it.
// It goes through the shell, so callers quote it.
std::string Desktop::ShellCall(const std::string& args) {
  return Output("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ +
                "/session_bus gdbus call --session --dest org.gnome.Shell --object-path "
                "/org/gnome/Shell --method org.freedesktop.DBus.Properties." +
                args + " 2>&1");
}

// Returns an empty string on success, else what went wrong with the shell's last answer. The
// property is read back because setting it does not prove that the overview changed.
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

std::string Desktop::SwayMsg(const std::string& args) {
  std::string socket;
  // The socket's full name is not known beforehand, so it is looked up by prefix at each call.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) socket = e.path();
  return Output("swaymsg -s " + socket + " " + args + " 2>&1");
}

}  // namespace harness
