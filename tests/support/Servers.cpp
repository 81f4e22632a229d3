/*
 * Brings up an X server, connects to it, starts a window manager if asked, and runs the program on
 * that display. Start and StartTwoHeads both end in Connect, which opens the connection that the
 * window lookups use. Launch goes through Run, which holds the program as a child, and Find
 * watches that child while it looks. A successful Find stores the window that Gone, WaitInside and
 * Owner then ask about, so they come after it.
 */
#include "Servers.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace support {

const char* WmName(Wm wm) {
  return wm == Wm::kNone ? "NoWm" : wm == Wm::kOpenbox ? "Openbox" : "Icewm";
}
void PrintTo(Wm wm, std::ostream* os) { *os << WmName(wm); }

std::vector<std::string> ProgramCommand() {
  const char* cmd = std::getenv("POCKLEWIT_CMD");
  std::vector<std::string> words = Words(cmd ? cmd : "");
#ifdef POCKLEWIT_BINARY
  // Used only when the variable is unset or has no words.
  if (words.empty()) words.push_back(POCKLEWIT_BINARY);
#endif
  return words;
}

std::vector<std::string> ProgramCommand(const std::vector<std::string>& args) {
  auto argv = ProgramCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool RunsUnderWine() {
  auto cmd = ProgramCommand();
  // Only the file name of the first word counts: /usr/bin/wine64 matches, /opt/wine/bin/app does
  // not. Without a slash, npos + 1 wraps to 0 and the whole word is searched.
  return !cmd.empty() && cmd[0].substr(cmd[0].rfind('/') + 1).find("wine") != std::string::npos;
}

// An empty command is neither native nor Wine.
bool RunsNative() { return !ProgramCommand().empty() && !RunsUnderWine(); }

// Clients end before the server they are connected to, and a nested server before its host.
Session::~Session() {
  program_ = Child();
  if (RunsUnderWine()) StopWine();
  wm_ = Child();
  if (dpy_) XCloseDisplay(dpy_);
  xvfb_ = Child();
  host_ = Child();
}

bool Session::Start(int width, int height, Wm wm, int depth) {
  width_ = width, height_ = height;
  std::string size =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  display_ = StartXvfb(xvfb_, size);
  return !display_.empty() && Connect(wm);
}

bool Session::StartTwoHeads(int left_w, int left_h, int right_w, int right_h,
                            const std::vector<std::string>& extra) {
  // The heads lie side by side: 320 x 240 beside 640 x 480 needs a host of 960 x 480.
  width_ = left_w + right_w, height_ = std::max(left_h, right_h);
  std::string host =
      StartXvfb(host_, std::to_string(width_) + "x" + std::to_string(height_) + "x24");
  if (host.empty()) return false;
  std::vector<std::string> argv = {
      "Xephyr",  "+xinerama",
      "-screen", std::to_string(left_w) + "x" + std::to_string(left_h),
      "-screen", std::to_string(right_w) + "x" + std::to_string(right_h)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // Here xvfb_ holds Xephyr and host_ the Xvfb around it, so KillServer ends only the nested
  // server.
  display_ = StartXServer(xvfb_, argv, host);
  return !display_.empty() && Connect(Wm::kNone);
}

bool Session::Connect(Wm wm) {
  if (RunsUnderWine()) StopWine();
  dpy_ = XOpenDisplay(display_.c_str());
  if (!dpy_) return false;
  // Xlib's default handler exits the process on an error, and a window that vanishes between two
  // requests is enough to cause one.
  IgnoreXErrors();
  root_ = DefaultRootWindow(dpy_);
  if (wm != Wm::kNone) {
    std::vector<std::string> argv = {"openbox", "--sm-disable"};
    if (wm == Wm::kIcewm) argv = {"icewm"};
    wm_ = Child(Command{.argv = argv, .display = display_});
    // Ready once it has framed a window of ours.
    if (!FramesNewWindows(dpy_, 10000)) return false;
  }
  return true;
}

testing::AssertionResult Session::StartProgram(const Mode& mode, Wm wm, int width, int height) {
  if (!Start(width, height, wm))
    return testing::AssertionFailure() << "cannot start Xvfb with " << WmName(wm);
  Launch(mode.args);
  if (!Find(mode.width, mode.height))
    return testing::AssertionFailure()
           << "no " << mode.width << " x " << mode.height << " window: " << Missing();
  return testing::AssertionSuccess();
}

void Session::Launch(const std::vector<std::string>& args) {
  Run(Command{.argv = ProgramCommand(args)});
}

void Session::Run(Command command) {
  command.display = display_;
  program_ = Child(command);
}

void Session::KillServer() {
  if (dpy_) XCloseDisplay(dpy_);
  // Cleared so that the destructor does not close the connection a second time.
  dpy_ = nullptr;
  xvfb_ = Child();
}

Window Session::Find(int width, int height) {
  auto until = Clock::now() + milliseconds(30000);
  while (Clock::now() < until && program_.Running()) {
    // Only a match changes window_; after a miss it still names the window found before.
    if (Window w = FindNamed(dpy_, root_, width, height)) return window_ = w;
    Sleep(2);
  }
  return 0;
}

// Leaves window_ alone, so Place, Gone and the rest still refer to the window Find stored.
Window Session::FindBox(const std::string& name, int ms) {
  auto until = Clock::now() + milliseconds(ms);
  for (; Clock::now() < until && program_.Running(); Sleep(5))
    if (Window found = FindDialog(dpy_, name)) return found;
  return 0;
}

std::string Session::Missing() {
  std::string why = program_.Poll() ? "the program ended with " + std::to_string(*program_.Poll())
                                    : "the program runs";
  return why + "; named windows:" + DescribeNamed(dpy_);
}

bool Session::Gone(int ms) {
  // A window that is merely unmapped counts as gone too, since it is no longer viewable.
  return Eventually([&] { return !Viewable(dpy_, window_); }, ms, 2);
}

bool Session::WaitInside(int margin) {
  return Eventually(
      [&] {
        Rect r = Place();
        // With a margin of 10 on a screen 640 wide, a window 50 wide passes from x = 10 to x =
        // 580.
        return r.x >= margin && r.y >= margin && r.x + r.width + margin <= width_ &&
               r.y + r.height + margin <= height_;
      },
      10000, 2);
}

Window Session::Owner() {
  auto owner = Property(window_, "WM_TRANSIENT_FOR", XA_WINDOW);
  return owner && owner->size() == 1 ? static_cast<Window>((*owner)[0]) : 0;
}

std::string PrepareWine() {
  for (const std::string& word : ProgramCommand()) {
    // A word without a slash is looked up as an installed program, one with a slash as a readable
    // file. This goes for every word of the command, arguments included.
    bool on_path = word.find('/') == std::string::npos;
    if (on_path ? !Installed(word) : access(word.c_str(), R_OK) != 0)
      return word + " is missing (install wine; make windows)";
  }
  const char* own = std::getenv("POCKLEWIT_WINEPREFIX");
  // An empty variable counts as unset.
  UseWinePrefix(own && *own ? own : POCKLEWIT_WINEPREFIX);
  return "";
}

}  // namespace support
