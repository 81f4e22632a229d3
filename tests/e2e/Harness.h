// What every end-to-end test shares: an X server of its own (with a window manager where it
// asks), the program started on it as a child process, our own connection to read back what a
// user sees, and XTest to act as one.
#pragma once

#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool, True) would break GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline void Sleep(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// Whether `done()` holds within `ms`, asked every `step` ms.
template <class F>
bool Eventually(F done, int ms, int step = 10) {
  for (auto until = Clock::now() + milliseconds(ms);; Sleep(step)) {
    if (done()) return true;
    if (Clock::now() >= until) return false;
  }
}

// The command that starts the program, as words.
inline std::vector<std::string> ProgramCommand() {
  std::vector<std::string> words;
  if (const char* cmd = std::getenv("POCKLEWIT_CMD")) {
    std::istringstream in(cmd);
    for (std::string w; in >> w;) words.push_back(w);
  }
#ifdef POCKLEWIT_BINARY
  if (words.empty()) words.push_back(POCKLEWIT_BINARY);
#endif
  return words;
}

// Whether the program is the Windows build, started by wine.
inline bool RunsUnderWine() {
  auto cmd = ProgramCommand();
  return !cmd.empty() && cmd[0].substr(cmd[0].rfind('/') + 1).find("wine") != std::string::npos;
}

inline bool RunsNative() { return !ProgramCommand().empty() && !RunsUnderWine(); }

// A 24-bit bottom-up BMP as 0xRRGGBB, row by row from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> px;
};

inline Picture LoadBmp(const std::string& name) {
  std::string path = std::string(POCKLEWIT_RESOURCES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return std::uint32_t(d[at]) | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
  };
  Picture p;
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || d[28] != 24) {
    ADD_FAILURE() << path << " is not a 24-bit BMP";
    return p;
  }
  p.width = static_cast<int>(u32(18));
  p.height = static_cast<int>(u32(22));
  size_t off = u32(10), stride = (p.width * 3 + 3) & ~3;
  if (d.size() < off + stride * p.height) {
    ADD_FAILURE() << path << " is cut short";
    return {};
  }
  p.px.resize(p.width * p.height);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const unsigned char* s = &d[off + (p.height - 1 - y) * stride + x * 3];
      p.px[y * p.width + x] = s[2] << 16 | s[1] << 8 | s[0];
    }
  return p;
}

// Pixels read back equal a picture; otherwise a message naming how many and the first.
inline testing::AssertionResult SamePixels(const std::optional<Picture>& got, const Picture& want) {
  if (!got) return testing::AssertionFailure() << "could not read the window's pixels";
  if (got->width != want.width || got->height != want.height)
    return testing::AssertionFailure() << "size " << got->width << "x" << got->height;
  int wrong = 0, first = -1;
  for (size_t i = 0; i < want.px.size(); i++)
    if (got->px[i] != want.px[i]) wrong++, first = first < 0 ? static_cast<int>(i) : first;
  if (!wrong) return testing::AssertionSuccess();
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d pixels differ; first at (%d, %d): 0x%06x, expected 0x%06x",
                wrong, first % want.width, first / want.width, got->px[first], want.px[first]);
  return testing::AssertionFailure() << buf;
}

// A window's property's items (bytes for format 8, longs for format 32), or nothing if absent.
inline std::optional<std::vector<long>> Property(Display* dpy, Window w, const char* name,
                                                 Atom type) {
  Atom actual;
  int format;
  unsigned long n, rest;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 16, False, type, &actual,
                         &format, &n, &rest, &data) != Success ||
      actual != type) {
    if (data) XFree(data);
    return std::nullopt;
  }
  std::vector<long> items;
  for (unsigned long i = 0; i < n; i++)
    items.push_back(format == 32 ? reinterpret_cast<long*>(data)[i] : data[i]);
  XFree(data);
  return items;
}
// The same, as text.
inline std::optional<std::string> Text(Display* dpy, Window w, const char* name, const char* type) {
  auto items = Property(dpy, w, name, XInternAtom(dpy, type, False));
  if (!items) return std::nullopt;
  return std::string(items->begin(), items->end());
}

inline int x_errors = 0;
inline int CountError(Display*, XErrorEvent*) { return x_errors++, 0; }

// A child process, with extra environment variables if given; killed if still running when
// dropped.
class Child {
 public:
  Child() = default;
  // Descriptors other than 0, 1 and 2 are closed in the child, but for `keep_fd`.
  Child(const std::vector<std::string>& argv, const std::string& display, bool unset_display,
        bool capture_stderr = false, const std::map<std::string, std::string>& env = {},
        int keep_fd = -1) {
    int err[2] = {-1, -1};
    if (capture_stderr && pipe(err) != 0) err[0] = err[1] = -1;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // no server left behind if the tests are killed
      if (unset_display)
        unsetenv("DISPLAY");
      else
        setenv("DISPLAY", display.c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (err[1] >= 0) dup2(err[1], 2);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1);
      for (int fd = 3; fd < 1024; fd++)
        if (fd != keep_fd) close(fd);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (err[1] >= 0) close(err[1]);
    err_ = err[0];
  }
  Child(Child&& o) noexcept { *this = std::move(o); }
  Child& operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_), std::swap(err_, o.err_), std::swap(status_, o.status_);
    return *this;
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }

  pid_t pid() const { return pid_; }
  bool Running() { return !Poll(); }
  // The exit code once it has ended, or nothing if still running at the end of `ms`.
  // An end by a signal counts as -signal.
  std::optional<int> WaitExit(int ms) {
    auto until = Clock::now() + milliseconds(ms);
    while (!Poll() && Clock::now() < until) Sleep(2);
    return status_;
  }
  std::optional<int> Poll() {
    if (!status_ && pid_ > 0) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }
    return status_;
  }
  // Everything written to stderr, once the process has ended.
  std::string Stderr() {
    std::string s;
    char buf[256];
    for (ssize_t n; err_ >= 0 && (n = read(err_, buf, sizeof buf)) > 0;) s.append(buf, n);
    return s;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::optional<int> status_;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

enum class Wm { kNone, kOpenbox };

// One X server, optionally with a window manager, the program on it, and our connection.
class Session {
 public:
  bool Start(int width, int height, Wm wm, int depth = 24) {
    width_ = width, height_ = height;
    std::string size =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    display_ = Serve(xvfb_, {"Xvfb", "-screen", "0", size}, "");
    return !display_.empty() && Connect(wm);
  }

  // Two monitors side by side, `left` and `right` (as WxH), as the heads of one Xinerama screen:
  // Xephyr in an Xvfb of its own. `extra` goes on Xephyr's command line.
  bool StartTwoHeads(int left_w, int left_h, int right_w, int right_h,
                     const std::vector<std::string>& extra = {}) {
    width_ = left_w + right_w, height_ = std::max(left_h, right_h);
    std::string host = Serve(
        host_,
        {"Xvfb", "-screen", "0", std::to_string(width_) + "x" + std::to_string(height_) + "x24"},
        "");
    if (host.empty()) return false;
    std::vector<std::string> argv = {
        "Xephyr",  "+xinerama",
        "-screen", std::to_string(left_w) + "x" + std::to_string(left_h),
        "-screen", std::to_string(right_w) + "x" + std::to_string(right_h)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    display_ = Serve(xvfb_, argv, host);
    return !display_.empty() && Connect(Wm::kNone);
  }

 private:
  // Starts the X server `argv` on a free display (on the display `on`, for a nested one); the
  // display's name, or "" if it did not start.
  static std::string Serve(Child& server, std::vector<std::string> argv, const std::string& on) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1])});
    argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
    server = Child(argv, on, on.empty(), false, {}, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    for (char c; poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
  }

  bool Connect(Wm wm) {
    // A running wineserver keeps the screen of the X server it first met.
    StopWine();
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) return false;
    XSetErrorHandler(CountError);
    root_ = DefaultRootWindow(dpy_);
    if (wm == Wm::kOpenbox) {
      wm_ = Child({"openbox", "--sm-disable"}, display_, false);
      // Openbox announces itself before it is ready, and a window mapped meanwhile can stay
      // unmanaged and unmapped: wait until it has framed a window of ours.
      Window probe = XCreateSimpleWindow(dpy_, root_, 0, 0, 10, 10, 0, 0, 0);
      auto until = Clock::now() + milliseconds(10000);
      bool managed = false;
      for (int i = 0; !managed && Clock::now() < until; i++) {
        if (i % 50 == 0) XUnmapWindow(dpy_, probe), XMapWindow(dpy_, probe), XSync(dpy_, False);
        Sleep(20);
        managed = Property(probe, "WM_STATE", XInternAtom(dpy_, "WM_STATE", False)).has_value();
      }
      XDestroyWindow(dpy_, probe);
      XSync(dpy_, False);
      if (!managed) return false;
    }
    return true;
  }

 public:
  ~Session() {
    program_ = Child();
    StopWine();
    wm_ = Child();
    if (dpy_) XCloseDisplay(dpy_);
    xvfb_ = Child();
    host_ = Child();
  }

  void Launch(const std::vector<std::string>& args) {
    auto argv = ProgramCommand();
    argv.insert(argv.end(), args.begin(), args.end());
    Run(argv);
  }
  // Starts `argv` in the program's stead, with extra environment variables.
  void Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
           bool capture_stderr = false) {
    program_ = Child(argv, display_, false, capture_stderr, env);
  }
  // Ends the X server under the program, our own connection first.
  void KillServer() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    xvfb_ = Child();
  }

  // The program's window of that size, once it is viewable (nothing after half a minute: Wine
  // on a fresh wineserver starts several processes first, which takes long on a busy machine).
  Window Find(int width, int height) {
    auto until = Clock::now() + milliseconds(30000);
    while (Clock::now() < until && program_.Running()) {
      if (Window w = Search(root_, width, height)) return window_ = w;
      Sleep(2);
    }
    return 0;
  }

  // A viewable window of the program's named `name` that is a dialog (a message box), once
  // there is one within `ms`.
  Window FindBox(const std::string& name, int ms = 5000) {
    Atom dialog = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    auto until = Clock::now() + milliseconds(ms);
    for (; Clock::now() < until && program_.Running(); Sleep(5)) {
      Window found = 0;
      Each(root_, [&](Window w, const XWindowAttributes& a) {
        char* got = nullptr;
        if (found || a.map_state != IsViewable || !XFetchName(dpy_, w, &got)) return;
        bool named = name == got;
        XFree(got);
        auto types = Property(w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        if (named && types == std::vector<long>{static_cast<long>(dialog)}) found = w;
      });
      if (found) return found;
    }
    return 0;
  }

  // Why Find found nothing: whether the program still runs, and the named windows there are.
  std::string Missing() {
    std::ostringstream out;
    if (auto code = program_.Poll())
      out << "the program ended with " << *code;
    else
      out << "the program runs";
    out << "; named windows:";
    Describe(root_, out);
    return out.str();
  }

  // The window's place, root-relative.
  Rect Place(Window w) {
    int x = 0, y = 0;
    Window child;
    XWindowAttributes a = {};
    XGetWindowAttributes(dpy_, w, &a);
    XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  Rect Place() { return Place(window_); }

  // The window's pixels, read while the server is held so the window cannot move meanwhile;
  // nothing if it is not fully on the screen.
  std::optional<Picture> Pixels() {
    XGrabServer(dpy_);
    Rect r = Place();
    std::optional<Picture> p;
    if (r.x >= 0 && r.y >= 0 && r.x + r.width <= width_ && r.y + r.height <= height_)
      p = Read(window_, {0, 0, r.width, r.height});
    XUngrabServer(dpy_);
    XSync(dpy_, False);
    return p;
  }

  // What `w` shows in `r` (relative to it), as 0xRRGGBB: through its colour map on a screen that
  // has one.
  std::optional<Picture> Read(Window w, const Rect& r) {
    XWindowAttributes a = {};
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    XImage* img = XGetImage(dpy_, w, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    Picture p{r.width, r.height, {}};
    for (int y = 0; y < r.height; y++)
      for (int x = 0; x < r.width; x++) p.px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    if (a.visual->c_class == TrueColor) {
      for (auto& px : p.px) px &= 0xFFFFFF;
      return p;
    }
    std::map<std::uint32_t, std::uint32_t> rgb;
    for (auto px : p.px) rgb[px] = 0;
    std::vector<XColor> cells;
    for (const auto& [pixel, _] : rgb) cells.push_back(XColor{pixel, 0, 0, 0, 0, 0});
    XQueryColors(dpy_, a.colormap, cells.data(), static_cast<int>(cells.size()));
    for (const XColor& c : cells)
      rgb[static_cast<std::uint32_t>(c.pixel)] =
          (c.red >> 8) << 16 | (c.green >> 8) << 8 | c.blue >> 8;
    for (auto& px : p.px) px = rgb[px];
    return p;
  }

  // Whether the window shows `want` within a second and a half, looked at until it does: a new
  // picture takes a moment to arrive (under Wine a window shows black for a while after it
  // appears), and a moving window may be partly off the screen at a look.
  testing::AssertionResult Shows(const Picture& want) {
    auto until = Clock::now() + milliseconds(1500);
    for (;; Sleep(5)) {
      testing::AssertionResult same = SamePixels(Pixels(), want);
      if (same || Clock::now() >= until) return same;
    }
  }

  // Waits until the window lies at least `margin` pixels inside the screen.
  bool WaitInside(int margin) {
    auto until = Clock::now() + milliseconds(10000);
    for (; Clock::now() < until; Sleep(2)) {
      Rect r = Place();
      if (r.x >= margin && r.y >= margin && r.x + r.width + margin <= width_ &&
          r.y + r.height + margin <= height_)
        return true;
    }
    return false;
  }

  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(dpy_, 0, x, y, CurrentTime);
    XSync(dpy_, False);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(dpy_, button, down, CurrentTime);
    XSync(dpy_, False);
  }
  // Presses `button` at the window's centre, the window held still meanwhile.
  void PressAtCentre(unsigned button) {
    XGrabServer(dpy_);
    Rect r = Place();
    XTestFakeMotionEvent(dpy_, 0, r.x + r.width / 2, r.y + r.height / 2, CurrentTime);
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XUngrabServer(dpy_);
    XSync(dpy_, False);
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down, CurrentTime);
    XSync(dpy_, False);
  }

  void SendClose() { SendClose(window_); }
  // WM_DELETE_WINDOW, as a window manager sends it.
  void SendClose(Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XSync(dpy_, False);
  }

  // A request about `w` to the window manager, as a task bar sends it.
  void AskManager(Window w, const char* type, long l0 = 0, long l1 = 0, long l2 = 0) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0, e.xclient.data.l[1] = l1, e.xclient.data.l[2] = l2;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(dpy_, False);
  }

  // Whether the window manager has taken `w` on (set its WM_STATE) within `ms`.
  bool Managed(Window w, int ms = 5000) {
    Atom state = XInternAtom(dpy_, "WM_STATE", False);
    return Eventually([&] { return Property(w, "WM_STATE", state).has_value(); }, ms, 5);
  }

  // The window that owns the program's window (WM_TRANSIENT_FOR): the application's, which has
  // the task bar entry; 0 if none.
  Window Owner() {
    auto owner = Property(window_, "WM_TRANSIENT_FOR", XA_WINDOW);
    return owner && owner->size() == 1 ? static_cast<Window>((*owner)[0]) : 0;
  }

  // A property's items (bytes for format 8, longs for format 32), or nothing if absent.
  std::optional<std::vector<long>> Property(Window w, const char* name, Atom type) {
    return e2e::Property(dpy_, w, name, type);
  }
  std::optional<std::string> Text(Window w, const char* name, const char* type) {
    return e2e::Text(dpy_, w, name, type);
  }

  // The window the manager framed ours in (ours with no manager).
  Window TopLevel() {
    Window w = window_, parent = 0, root, *kids;
    unsigned n;
    for (; XQueryTree(dpy_, w, &root, &parent, &kids, &n); w = parent) {
      if (kids) XFree(kids);
      if (parent == root_) break;
    }
    return w;
  }

  Display* dpy() { return dpy_; }
  Window root() const { return root_; }
  Window window() const { return window_; }
  // Whether the window last found has left the screen within `ms`.
  bool Gone(int ms) {
    return Eventually(
        [&] {
          XWindowAttributes a;
          return !XGetWindowAttributes(dpy_, window_, &a) || a.map_state != IsViewable;
        },
        ms, 2);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& display() const { return display_; }
  Child& program() { return program_; }

 private:
  // Ends this prefix's wineserver and every Wine process on it, if any.
  void StopWine() {
    if (!RunsUnderWine()) return;
    Child({"wineserver", "-k"}, display_, false).WaitExit(10000);
    Child({"wineserver", "-w"}, display_, false).WaitExit(10000);
  }

  void Describe(Window w, std::ostringstream& out) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n; i++) {
      XWindowAttributes a;
      char* name = nullptr;
      if (XGetWindowAttributes(dpy_, kids[i], &a) && XFetchName(dpy_, kids[i], &name) && name) {
        out << " \"" << name << "\" " << a.width << "x" << a.height << "+" << a.x << "+" << a.y
            << (a.map_state == IsViewable ? "" : " (not viewable)") << ";";
        XFree(name);
      }
      Describe(kids[i], out);
    }
    if (kids) XFree(kids);
  }

  // Calls `f` with every window below `w` and its attributes.
  template <class F>
  void Each(Window w, F&& f) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, kids[i], &a)) f(kids[i], a);
      Each(kids[i], f);
    }
    if (kids) XFree(kids);
  }

  // A viewable window of that size with a name, below `w`.
  Window Search(Window w, int width, int height) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; i++) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
      char* name = nullptr;
      if (a.width == width && a.height == height && XFetchName(dpy_, kids[i], &name)) {
        XFree(name);
        found = kids[i];
      } else {
        found = Search(kids[i], width, height);
      }
    }
    if (kids) XFree(kids);
    return found;
  }

  int width_ = 0, height_ = 0;
  std::string display_;
  Display* dpy_ = nullptr;
  Window root_ = 0, window_ = 0;
  Child host_, xvfb_, wm_, program_;  // host_: the server a nested one runs in
};

// The program's two modes: how it is started, and the window it shows.
struct Mode {
  const char* name;
  std::vector<std::string> args;
  int width, height;
  const char* picture;
  std::optional<Rect> place;  // exact, where the program fixes it
};

inline void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

inline const Mode kButton = {"Button", {}, 50, 50, "ButtonUp.bmp", std::nullopt};
inline const Mode kCard = {"Card", {"-c"}, 250, 200, "AboutCard.bmp", Rect{200, 107, 250, 200}};

inline const char* WmName(Wm wm) { return wm == Wm::kNone ? "NoWm" : "Openbox"; }
inline void PrintTo(Wm wm, std::ostream* os) { *os << WmName(wm); }

// --- What is on the screen at start-up --------------------------------------------------------

}  // namespace e2e
