// Memory running out in the real program on a real X server: the failing-malloc shim, preloaded,
// makes the N-th allocation fail, for N over the allocations of a scripted run in each mode
// (bouncing: start, ticks, press, release, exit; about: start, click). Each run must end in a
// report (the default error report, the application-error box, or one line on stderr with exit
// code 1) or a clean exit code, never a signal or a hang.
//
// A run that crashes or hangs is laid at the door of the code that asked for the memory and of
// where it ended, from the calls the shim recorded at the failing allocation and at the end (a
// hang is ended with SIGQUIT to learn where it waits). libxcb is linked into the program, so its
// frames count as the program's own, and so do its failures. Only the libraries the message
// box loads (libX11 with its own libxcb, libXft, fontconfig) are libraries here: where one of
// them asked for the memory and the process ended inside the very call our code made into them,
// the failure is the library's own, listed, as there is nothing for our code to mend. Anything
// else fails the test: our code asking, or our code going on with what a library could not give
// it.
#include <sys/wait.h>

#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Servers.h"

namespace {

using namespace support;

struct Script {
  const char* name;
  std::vector<std::string> args;
  int width, height;
  bool bouncing;
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

const Script kScripts[] = {{"bouncing", {}, 50, 50, true}, {"about", {"-c"}, 250, 200, false}};

// How one run ended.
struct Result {
  long n = 0;
  std::string outcome;   // "exit 0", "exit 1", "signal 11", "hang", "went on after a report"
  std::string boxes;     // the captions of the boxes it showed
  std::string err;       // the first line on stderr
  std::string site;      // where the failing allocation was asked for
  std::string end;       // where it ended, for a signal or a hang
  bool library = false;  // a crash or hang of a library's own, inside one call of ours into it
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One call of a recorded trace: the function (named where the symbol table knows it), its
// library, and the place in it.
struct Frame {
  std::string name, lib, at;
};

// The calls of a trace, innermost first, the shim's own left out.
std::vector<Frame> Frames(const std::string& trace) {
  std::vector<Frame> frames;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    // /path/lib.so(symbol+0x12)[0x7f...] or /path/pocklewit(+0x1234)[0x55...]
    std::size_t open = line.find('('), close = line.find(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string file = line.substr(0, open), inside = line.substr(open + 1, close - open - 1);
    std::string lib = file.substr(file.rfind('/') + 1);
    if (lib.find("failing_malloc") != std::string::npos) continue;
    std::string name = inside.substr(0, inside.find('+'));
    if (name.empty() && inside.size() > 1) {
      // A function of the program's own: its name from the symbol table.
      std::string cmd = "addr2line -f -C -e '" + file + "' " + inside.substr(1) + " 2>/dev/null";
      if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        if (std::fgets(buf, sizeof buf, p)) name = buf;
        pclose(p);
        name = name.substr(0, name.find('\n'));
      }
    }
    frames.push_back({name.empty() || name == "??" ? inside : name, lib, inside});
  }
  return frames;
}

bool Ours(const Frame& f) { return f.lib == "pocklewit"; }
// The C and C++ run-times: a call there (strdup, operator new, abort, poll) counts as its
// caller's.
bool RunTime(const Frame& f) {
  for (const char* lib : {"libc.so", "libstdc++", "libgcc_s", "ld-linux", "linux-vdso"})
    if (f.lib.find(lib) != std::string::npos) return true;
  return f.lib.empty();
}
// The first call that is neither the run-time's nor the shim's, or nullptr.
const Frame* Asker(const std::vector<Frame>& frames) {
  for (const Frame& f : frames)
    if (!RunTime(f)) return &f;
  return nullptr;
}
// From the library function our code called on out to main: the call our code made into the
// libraries. Empty when no code of ours is on the trace.
std::vector<std::string> CallFromOurs(const std::vector<Frame>& frames) {
  std::vector<std::string> chain;
  for (std::size_t i = 0; i < frames.size(); i++) {
    if (!Ours(frames[i])) continue;
    if (i > 0) chain.push_back(frames[i - 1].name);
    for (std::size_t j = i; j < frames.size(); j++)
      if (Ours(frames[j])) chain.push_back(frames[j].at);
    break;
  }
  return chain;
}
// Whether a run that the failing allocation `asked` ended by a signal at `ended` failed inside a
// library on its own: a library asked, the process ended inside a library, within the same call
// of ours into them.
bool LibrarysOwn(const std::vector<Frame>& asked, const std::vector<Frame>& ended) {
  const Frame *asker = Asker(asked), *ender = Asker(ended);
  return asker && ender && !Ours(*asker) && !Ours(*ender) &&
         CallFromOurs(asked) == CallFromOurs(ended);
}

// The first `n` calls from the run-time's last one before the asker (abort's __assert_fail, a
// hang's poll), the signal handler's return left out.
std::string Describe(const std::vector<Frame>& frames, std::size_t n) {
  std::size_t from = 0;
  while (from + 1 < frames.size() && RunTime(frames[from + 1])) from++;
  if (from + 1 >= frames.size()) from = 0;
  std::string text;
  for (std::size_t i = from, k = 0; i < frames.size() && k < n; i++) {
    if (frames[i].name == "__restore_rt") continue;
    text += (k++ ? " < " : "") + frames[i].name + " (" + frames[i].lib + ")";
  }
  return text;
}

// The viewable top-level windows, with their size, name and whether they are dialogs.
struct Top {
  Window id;
  int width, height;
  std::string name;
  bool dialog;
};

std::vector<Top> Tops(Session& s) {
  std::vector<Top> tops;
  Atom dialog = XInternAtom(s.dpy(), "_NET_WM_WINDOW_TYPE_DIALOG", False);
  for (Window w : Children(s.dpy(), s.root())) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(s.dpy(), w, &a) || a.map_state != IsViewable) continue;
    Top t{w, a.width, a.height, s.Text(w, "WM_NAME", "STRING").value_or(""), false};
    if (auto type = s.Property(w, "_NET_WM_WINDOW_TYPE", XA_ATOM))
      t.dialog = std::find(type->begin(), type->end(), static_cast<long>(dialog)) != type->end();
    tops.push_back(t);
  }
  return tops;
}

// Runs the script once with allocation `n` failing (0: none; then `windowAt` gets the count
// when the window first showed, and the result's outcome the count at the end as "exit 0 T").
Result RunOnce(Session& s, const Script& script, long n, const std::string& scratch,
               long* windowAt = nullptr) {
  std::string count = scratch + ".count", trace = scratch + ".trace", end = trace + ".end";
  for (const std::string& f : {count, trace, end}) std::remove(f.c_str());
  std::map<std::string, std::string> env = {{"LD_PRELOAD", FAILING_MALLOC}};
  if (n > 0) env["POCKLEWIT_FAIL_AT"] = std::to_string(n);
  env[n > 0 ? "POCKLEWIT_FAIL_TRACE" : "POCKLEWIT_ALLOCATIONS"] = n > 0 ? trace : count;
  std::vector<std::string> argv = {POCKLEWIT_BINARY};
  argv.insert(argv.end(), script.args.begin(), script.args.end());
  Child program(Command{.argv = argv, .display = s.display(), .env = env, .capture_stderr = true});

  Result r;
  r.n = n;
  std::set<Window> dismissed;
  std::optional<Clock::time_point> scripted;
  auto until = Clock::now() + milliseconds(6000);
  for (; Clock::now() < until; Sleep(5)) {
    if (program.Poll()) break;
    for (const Top& t : Tops(s)) {
      if (t.dialog) {
        if (dismissed.insert(t.id).second) {
          r.boxes += (r.boxes.empty() ? "" : ", ") + t.name;
          s.SendClose(t.id);
        }
      } else if (t.width == script.width && t.height == script.height && !scripted) {
        if (windowAt) {
          kill(program.pid(), SIGUSR1);
          Sleep(50);
          *windowAt = std::atol(Slurp(count).c_str());
        }
        if (script.bouncing) Sleep(200);  // a few ticks
        XGrabServer(s.dpy());
        Rect p = s.Place(t.id);
        s.MoveTo(p.x + p.width / 2, p.y + p.height / 2);
        XUngrabServer(s.dpy());
        s.Button(1, true);
        if (script.bouncing) Sleep(100);
        s.Button(1, false);
        scripted = Clock::now();
        // It ends a second after the release at the latest, or goes on after a report.
        until = std::min(until, *scripted + milliseconds(script.bouncing ? 2500 : 1500));
      }
    }
  }
  if (auto code = program.Poll()) {
    r.outcome = *code < 0 ? "signal " + std::to_string(-*code) : "exit " + std::to_string(*code);
  } else {
    r.outcome = r.boxes.empty() ? "hang" : "went on after a report";
    // Where a hang waits: the shim writes it down on SIGQUIT.
    if (r.boxes.empty()) kill(program.pid(), SIGQUIT), program.WaitExit(2000);
    kill(program.pid(), SIGKILL);
    program.WaitExit(5000);
  }
  std::string err = program.Stderr();
  // The first line, the worker's display number left out so that like lines group together.
  r.err = err.substr(0, err.find('\n'));
  if (std::size_t at = r.err.find("\"" + s.display() + "\""); at != std::string::npos)
    r.err.replace(at, s.display().size() + 2, "\"DISPLAY\"");
  if (n == 0) r.outcome += " " + Slurp(count).substr(0, Slurp(count).find('\n'));
  std::vector<Frame> asked = Frames(Slurp(trace)), ended = Frames(Slurp(end));
  r.site = Describe(asked, 4);
  r.end = Describe(ended, 6);
  r.library = LibrarysOwn(asked, ended);
  return r;
}

bool Acceptable(const Result& r) {
  if (r.outcome == "exit 0" || r.outcome == "went on after a report") return true;
  // Exit code 1 with the application-error box, or with its one line on stderr where none
  // could be shown.
  return r.outcome == "exit 1" &&
         (r.boxes.find("Application Error") != std::string::npos || !r.err.empty());
}

class Sweep : public testing::TestWithParam<Script> {};

TEST_P(Sweep, EveryFailingAllocationEndsInAReportOrACleanEnd) {
  const Script& script = GetParam();
  std::string scratch =
      testing::TempDir() + "fault-" + script.name + "-" + std::to_string(getpid());
  long windowAt = 0, total = 0;
  {
    Session s;
    ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
    Result plain = RunOnce(s, script, 0, scratch, &windowAt);
    ASSERT_EQ(plain.outcome.substr(0, 7), "exit 0 ") << plain.outcome << "; " << plain.err;
    total = std::atol(plain.outcome.c_str() + 7);
  }
  std::remove((scratch + ".count").c_str());
  ASSERT_GT(windowAt, 0);
  ASSERT_GE(total, windowAt);
  // Every allocation up to the window, where most of the code runs once; after it a stride,
  // for some 150 runs in all.
  std::vector<long> ns;
  for (long n = 1; n <= windowAt; n++) ns.push_back(n);
  long stride = std::max(1L, (total - windowAt) / 150);
  for (long n = windowAt + 1; n <= total; n += stride) ns.push_back(n);
  std::printf(
      "%s: %ld allocations, %ld before the window; %zu runs (every one to the window, "
      "then every %ld)\n",
      script.name, total, windowAt, ns.size(), stride);

  // Eight workers, each with an X server of its own, take every eighth run.
  const int kWorkers = 8;
  std::vector<std::pair<pid_t, int>> workers;
  std::fflush(nullptr);
  for (int w = 0; w < kWorkers; w++) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      FILE* out = fdopen(fds[1], "w");
      {
        Session s;
        if (!s.Start(640, 480, Wm::kNone)) _exit(2);
        for (std::size_t i = w; i < ns.size(); i += kWorkers) {
          Result r = RunOnce(s, script, ns[i], scratch + "-" + std::to_string(w));
          std::fprintf(out, "%ld\t%s\t%s\t%s\t%s\t%s\t%d\n", r.n, r.outcome.c_str(),
                       r.boxes.c_str(), r.err.c_str(), r.site.c_str(), r.end.c_str(), r.library);
          std::fflush(out);
        }
      }
      for (const char* end : {".count", ".trace"})
        std::remove((scratch + "-" + std::to_string(w) + end).c_str());
      _exit(0);
    }
    close(fds[1]);
    workers.push_back({pid, fds[0]});
  }
  std::vector<Result> results;
  for (auto [pid, fd] : workers) {
    std::string text;
    char buf[4096];
    for (ssize_t k; (k = read(fd, buf, sizeof buf)) > 0;) text.append(buf, k);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a worker failed";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::array<std::string, 7> f;
      std::istringstream fields(line);
      for (std::string& x : f) std::getline(fields, x, '\t');
      results.push_back({std::atol(f[0].c_str()), f[1], f[2], f[3], f[4], f[5], f[6] == "1"});
    }
  }
  EXPECT_EQ(results.size(), ns.size());

  // The table: each outcome with how often; each library's own failure with its runs.
  std::sort(results.begin(), results.end(), [](auto& a, auto& b) { return a.n < b.n; });
  std::map<std::string, int> outcomes;
  std::map<std::string, std::vector<long>> libraries;
  for (const Result& r : results) {
    std::string what = r.outcome + (r.boxes.empty() ? "" : " [" + r.boxes + "]");
    if (r.outcome == "exit 1" && r.boxes.empty()) what += " (stderr: " + r.err + ")";
    outcomes[what]++;
    if (Acceptable(r)) continue;
    if (r.library) {
      libraries[r.outcome + " in " + r.end + "\n        asked for by " + r.site].push_back(r.n);
    } else {
      ADD_FAILURE() << "allocation " << r.n << " failing: " << r.outcome << "; boxes: " << r.boxes
                    << "; stderr: " << r.err << "\n  asked for by: " << r.site
                    << "\n  ended in: " << (r.end.empty() ? "(no trace)" : r.end);
    }
  }
  // The shim did reach the program: memory ran out before the window, and the platform said so.
  EXPECT_TRUE(std::any_of(results.begin(), results.end(), [](const Result& r) {
    return r.outcome == "exit 1" && r.boxes == "Application Error";
  })) << "no run ended with the application-error box";
  std::printf("%s outcomes:\n", script.name);
  for (const auto& [what, count] : outcomes) std::printf("  %4d  %s\n", count, what.c_str());
  if (!libraries.empty())
    std::printf(
        "%s: crashes and hangs of the libraries' own, inside one call of ours into them "
        "(not ours to mend; tolerated):\n",
        script.name);
  for (const auto& [site, runs] : libraries) {
    std::string list;
    for (std::size_t i = 0; i < runs.size() && i < 12; i++)
      list += (i ? "," : "") + std::to_string(runs[i]);
    if (runs.size() > 12) list += ",...";
    std::printf("  N=%s: %s\n", list.c_str(), site.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Both, Sweep, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Skipped (77) without an X server to start or the tools to read a failing allocation's calls.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (const char* tool : {"Xvfb", "addr2line"}) {
    if (!support::Installed(tool)) {
      std::printf("Skipped: %s is missing\n", tool);
      return 77;
    }
  }
  return RUN_ALL_TESTS();
}
