// The Windows build's command line, through real process creation under Wine on Xvfb.
//
// launch.exe (built beside Pocklewit.exe) starts the program with an exact raw command line
// taken from the environment; wine itself would requote arguments given on its own command
// line. Each case waits for the program's window, tells the about-card mode (250 x 200 at
// 200,107) from the button mode (50 x 50), then asks the window to close the way a window
// manager does and expects the program to end with exit code 0.
//
// Needs wine; without it every case is skipped, and the exit code is 77. POCKLEWIT_WINDOWS_DIR
// overrides where the Windows build is, POCKLEWIT_WINEPREFIX the Wine prefix (made on first use,
// ~10 s).
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros (None, Bool, True) that its headers would trip over.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void Sleep(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool OnPath(const std::string& program) {
  std::string path = Env("PATH", "/usr/bin:/bin");
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (access((path.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A child process in its own process group, with extra environment, its stderr dropped if
// `quiet`; the group is killed if still running when dropped, or when the tests end.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        bool quiet = true) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // nothing left behind if the tests are killed
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1);
      if (quiet) dup2(null, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  Child(Child&& o) noexcept { *this = std::move(o); }
  Child& operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_), std::swap(status_, o.status_);
    return *this;
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() { return !Poll(); }
  // The exit code once ended, or nothing if still running after `ms`.
  std::optional<int> WaitExit(int ms) {
    for (auto until = Clock::now() + milliseconds(ms); !Poll() && Clock::now() < until;) Sleep(5);
    return status_;
  }

 private:
  std::optional<int> Poll() {
    int st;
    if (!status_ && pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Found {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

class WineCommandLine : public testing::TestWithParam<std::pair<const char*, bool>> {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("wine")) return;
    dir_ = Env("POCKLEWIT_WINDOWS_DIR", POCKLEWIT_WINDOWS_DIR);
    env_["WINEPREFIX"] = Env("POCKLEWIT_WINEPREFIX", POCKLEWIT_WINEPREFIX);
    env_["WINEDEBUG"] = "-all";
    env_["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
    // A wineserver left from another X server would hand out that server's screen size.
    Child({"wineserver", "-k"}, env_).WaitExit(10000);
    if (!Exists(env_["WINEPREFIX"] + "/system.reg")) {
      Child({"wineboot", "--init"}, env_).WaitExit(120000);
      Child({"wineserver", "-w"}, env_).WaitExit(60000);
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_ = new Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                       "-nolisten", "tcp", "-noreset"},
                      {});
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    for (char c; poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    close(fds[0]);
    env_["DISPLAY"] = ":" + number;
    dpy_ = number.empty() ? nullptr : XOpenDisplay(env_["DISPLAY"].c_str());
    // Wine makes and drops windows of its own meanwhile: one may be gone by the time we ask
    // about it, which is no error of the program's (Xlib's own handler would end the tests).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // One wineserver for every case: a start then takes ~0.3 s instead of ~1.5 s.
    Child({"wineserver", "-p"}, env_).WaitExit(10000);
  }

  static void TearDownTestSuite() {
    if (!dpy_) return;
    Child({"wineserver", "-k"}, env_).WaitExit(10000);
    XCloseDisplay(dpy_);
    delete xvfb_;
  }

  void SetUp() override {
    if (!OnPath("wine")) GTEST_SKIP() << "wine is not installed";
    ASSERT_TRUE(dpy_) << "cannot start Xvfb";
    for (const char* exe : {"Pocklewit.exe", "launch.exe"})
      ASSERT_TRUE(Exists(dir_ + "/" + exe)) << dir_ << "/" << exe << " is missing: make windows";
  }

  // The program's viewable window named Form1, once it is there.
  static std::optional<Found> FindForm(Child& program) {
    for (auto until = Clock::now() + milliseconds(20000); Clock::now() < until && program.Running();
         Sleep(5))
      if (auto f = Search(DefaultRootWindow(dpy_))) return f;
    return std::nullopt;
  }

  static std::optional<Found> Search(Window w) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return std::nullopt;
    std::optional<Found> found;
    for (unsigned i = 0; i < n && !found; i++) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable) continue;
      char* name = nullptr;
      if (XFetchName(dpy_, kids[i], &name) && name) {
        if (std::strcmp(name, "Form1") == 0) found = Found{kids[i], a.x, a.y, a.width, a.height};
        XFree(name);
      }
    }
    if (kids) XFree(kids);
    return found;
  }

  static void SendClose(Window w) {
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

  static std::string WindowsPath(std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return "Z:" + path;
  }

  static inline std::string dir_;
  static inline std::map<std::string, std::string> env_;
  static inline Child* xvfb_ = nullptr;
  static inline Display* dpy_ = nullptr;
};

// The raw command line, and whether it asks for the about card: ParamStr(1) is exactly "-c"
// or "/c" once the run-time library's rules have split it.
TEST_P(WineCommandLine, ChoosesTheMode) {
  auto [line, card] = GetParam();
  std::map<std::string, std::string> env = env_;
  env["POCKLEWIT_EXE"] = WindowsPath(dir_ + "/Pocklewit.exe");
  env["POCKLEWIT_CMDLINE"] = line;
  Child program({"wine", dir_ + "/launch.exe"}, env, false);

  std::optional<Found> form = FindForm(program);
  ASSERT_TRUE(form) << "no window named Form1 for: " << line;
  if (card) {
    EXPECT_EQ(form->width, 250);
    EXPECT_EQ(form->height, 200);
    EXPECT_EQ(form->x, 200);
    EXPECT_EQ(form->y, 107);
  } else {
    EXPECT_EQ(form->width, 50);
    EXPECT_EQ(form->height, 50);
    EXPECT_TRUE(form->x >= 0 && form->x <= 590 && form->y >= 0 && form->y <= 430)
        << form->x << "," << form->y;
  }
  SendClose(form->window);
  EXPECT_EQ(program.WaitExit(10000), std::optional<int>(0));
}

const std::string long_argument = "Pocklewit.exe " + std::string(300, 'c');

INSTANTIATE_TEST_SUITE_P(
    Lines, WineCommandLine,
    testing::Values(std::pair{"Pocklewit.exe", false}, std::pair{"Pocklewit.exe -c", true},
                    std::pair{"Pocklewit.exe /c", true}, std::pair{R"(Pocklewit.exe -""c)", true},
                    std::pair{R"(Pocklewit.exe "-c")", true},
                    std::pair{R"(Pocklewit.exe "/c" x)", true},
                    std::pair{R"(Pocklewit.exe "" -c)", true},  // a pair of quotes is skipped
                    std::pair{R"(Pocklewit.exe -c")", true},    // a run left open ends the line
                    std::pair{"Pocklewit.exe\t/c", true},
                    std::pair{R"("C:\Program Files\Pocklewit.exe" -c)", true},
                    std::pair{"Pocklewit.exe /c:1234", false}, std::pair{"Pocklewit.exe -C", false},
                    std::pair{"Pocklewit.exe x -c", false},
                    std::pair{long_argument.c_str(), false}));

}  // namespace

// Exit code 77 tells ctest that everything was skipped for want of wine.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  return result == 0 && !OnPath("wine") ? 77 : result;
}
