// Memory running out in the real program on a real X server: the failing-malloc shim, preloaded,
// makes the N-th allocation fail (or every one from the N-th on), for N over the allocations of
// a scripted run (bouncing: start, ticks, press, release, exit; about: start, click; bouncing
// closed from its task bar entry: start, ticks, the application window's close). Each run must
// end in a report that names the cause (the default error report, the application-error box,
// or one line on stderr, with exit code 1) or a clean end, never a signal or a hang, never two
// report lines; and a program that goes on must be whole: its application window with every
// property it sets (its protocols among them), closed by its close.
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
  bool closed;  // ended by the application window's close, not by the mouse
};

const Script kScripts[] = {{"bouncing", {}, 50, 50, true, false},
                           {"about", {"-c"}, 250, 200, false, false},
                           {"closed", {}, 50, 50, true, true}};

// A script, with one allocation failing or every one from it on.
struct Case {
  Script script;
  bool from;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.script.name << (c.from ? "From" : ""); }

// How one run ended.
struct Result {
  long n = 0;
  std::string outcome;   // "exit 0", "exit 1", "signal 11", "hang", "went on after a report"
  std::string boxes;     // the captions of the boxes it showed
  std::string err;       // the first line on stderr
  int lines = 0;         // how many lines there are
  std::string second;    // the second line
  std::string broken;    // what was missing from the program's windows while it ran, if any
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
  bool unmanaged;  // override-redirect: the program's own window, not the application window
};

std::vector<Top> Tops(Session& s) {
  std::vector<Top> tops;
  Atom dialog = XInternAtom(s.dpy(), "_NET_WM_WINDOW_TYPE_DIALOG", False);
  for (Window w : Children(s.dpy(), s.root())) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(s.dpy(), w, &a) || a.map_state != IsViewable) continue;
    Top t{w,        a.width,
          a.height, s.Text(w, "WM_NAME", "STRING").value_or(""),
          false,    a.override_redirect != 0};
    if (auto type = s.Property(w, "_NET_WM_WINDOW_TYPE", XA_ATOM))
      t.dialog = std::find(type->begin(), type->end(), static_cast<long>(dialog)) != type->end();
    tops.push_back(t);
  }
  return tops;
}

// What is missing from the program's window `ours` and its application window, as a user or a
// window manager meets them: "" when nothing is. The properties are set before the windows are
// mapped, the icon just after.
std::string Broken(Session& s, Window ours, pid_t pid) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(s.dpy(), ours, &a) || !a.override_redirect)
    return "the window is not unmanaged";
  auto owner = s.Property(ours, "WM_TRANSIENT_FOR", XA_WINDOW);
  if (!owner || owner->size() != 1) return "the window has no WM_TRANSIENT_FOR";
  Window app = static_cast<Window>((*owner)[0]);
  if (!XGetWindowAttributes(s.dpy(), app, &a) || a.map_state == IsUnmapped)
    return "the application window is not mapped";
  auto atom = [&](const char* name) {
    return static_cast<long>(XInternAtom(s.dpy(), name, False));
  };
  std::vector<long> protocols = {atom("WM_DELETE_WINDOW"), atom("_NET_WM_PING")};
  if (s.Property(app, "WM_PROTOCOLS", XA_ATOM) != protocols)
    return "WM_PROTOCOLS is not WM_DELETE_WINDOW, _NET_WM_PING";
  for (const char* name : {"WM_NAME", "WM_ICON_NAME"})
    if (s.Text(app, name, "STRING") != "Pocklewit") return std::string(name) + " is not Pocklewit";
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    if (s.Text(app, name, "UTF8_STRING") != "Pocklewit")
      return std::string(name) + " is not Pocklewit";
  if (s.Text(app, "WM_CLASS", "STRING") != std::string("pocklewit\0Pocklewit\0", 20))
    return "WM_CLASS is not pocklewit, Pocklewit";
  if (s.Property(app, "_NET_WM_PID", XA_CARDINAL) != std::vector<long>{pid})
    return "_NET_WM_PID is not the program's";
  struct Sized {
    const char *name, *type;
    std::size_t size;
  };
  for (Sized p : {Sized{"WM_HINTS", "WM_HINTS", 9}, Sized{"WM_NORMAL_HINTS", "WM_SIZE_HINTS", 18},
                  Sized{"_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", 5},
                  Sized{"_NET_WM_WINDOW_TYPE", "ATOM", 2}, Sized{"_NET_WM_STATE", "ATOM", 1}}) {
    auto v = s.Property(app, p.name, XInternAtom(s.dpy(), p.type, False));
    if (!v || v->size() != p.size) return std::string(p.name) + " is missing";
  }
  std::size_t icon = 0;
  Eventually(
      [&] {
        icon = s.Property(app, "_NET_WM_ICON", XA_CARDINAL).value_or(std::vector<long>{}).size();
        return icon == 3 * 2 + 16 * 16 + 32 * 32 + 48 * 48;
      },
      1000, 10);
  if (icon != 3 * 2 + 16 * 16 + 32 * 32 + 48 * 48) return "_NET_WM_ICON is not the three icons";
  return "";
}

// Runs the script once with allocation `n` failing, or every one from it on with `from` (0:
// none; then `windowAt` gets the count when the window first showed, and the result's outcome
// the count at the end as "exit 0 T").
Result RunOnce(Session& s, const Script& script, long n, bool from, const std::string& scratch,
               long* windowAt = nullptr) {
  std::string count = scratch + ".count", trace = scratch + ".trace", end = trace + ".end";
  for (const std::string& f : {count, trace, end}) std::remove(f.c_str());
  std::map<std::string, std::string> env = {{"LD_PRELOAD", FAILING_MALLOC}};
  if (n > 0) env[from ? "POCKLEWIT_FAIL_FROM" : "POCKLEWIT_FAIL_AT"] = std::to_string(n);
  env[n > 0 ? "POCKLEWIT_FAIL_TRACE" : "POCKLEWIT_ALLOCATIONS"] = n > 0 ? trace : count;
  std::vector<std::string> argv = {POCKLEWIT_BINARY};
  argv.insert(argv.end(), script.args.begin(), script.args.end());
  Child program(Command{.argv = argv, .display = s.display(), .env = env, .capture_stderr = true});

  Result r;
  r.n = n;
  std::set<Window> dismissed;
  std::optional<Clock::time_point> scripted;
  Window ours = 0;
  // Whether the program is whole, asked once it runs and once it has gone on after a report; a
  // program on its way out is not asked.
  auto whole = [&] {
    std::string broken;
    Eventually([&] { return (broken = Broken(s, ours, program.pid())).empty(); }, 1000, 20);
    if (!broken.empty() && program.Running()) r.broken = broken;
  };
  auto until = Clock::now() + milliseconds(6000);
  for (; Clock::now() < until; Sleep(5)) {
    if (program.Poll()) break;
    for (const Top& t : Tops(s)) {
      if (t.dialog) {
        if (dismissed.insert(t.id).second) {
          r.boxes += (r.boxes.empty() ? "" : ", ") + t.name;
          s.SendClose(t.id);
        }
      } else if (t.unmanaged && !ours) {
        // Its window, whatever its size (at the designed one when its set-up failed).
        ours = t.id;
        whole();
      }
      if (t.id == ours && t.width == script.width && t.height == script.height && !scripted) {
        if (windowAt) {
          kill(program.pid(), SIGUSR1);
          Sleep(50);
          *windowAt = std::atol(Slurp(count).c_str());
        }
        if (script.bouncing) Sleep(200);  // a few ticks
        if (script.closed) {
          if (auto owner = s.Property(ours, "WM_TRANSIENT_FOR", XA_WINDOW);
              owner && !owner->empty())
            s.SendClose(static_cast<Window>((*owner)[0]));
        } else {
          XGrabServer(s.dpy());
          Rect p = s.Place(t.id);
          s.MoveTo(p.x + p.width / 2, p.y + p.height / 2);
          XUngrabServer(s.dpy());
          s.Button(1, true);
          if (script.bouncing) Sleep(100);
          s.Button(1, false);
        }
        scripted = Clock::now();
        // It ends a second after the release at the latest (at once when closed or clicked), or
        // goes on after a report.
        until = std::min(until,
                         *scripted + milliseconds(script.bouncing && !script.closed ? 2500 : 1500));
      }
    }
  }
  bool went_on = false, closed = false;
  if (auto code = program.Poll()) {
    r.outcome = *code < 0 ? "signal " + std::to_string(-*code) : "exit " + std::to_string(*code);
  } else {
    // Gone on past the script (after a report, if it is to pass): whole, and closed from its
    // application window, it ends.
    went_on = true;
    if (ours && r.broken.empty()) whole();
    if (ours)
      if (auto owner = s.Property(ours, "WM_TRANSIENT_FOR", XA_WINDOW); owner && !owner->empty())
        s.SendClose(static_cast<Window>((*owner)[0]));
    closed = program.WaitExit(2000) == 0;
    // Where a hang waits: the shim writes it down on SIGQUIT.
    if (!closed) kill(program.pid(), SIGQUIT), program.WaitExit(2000);
  }
  if (program.Running()) {
    kill(program.pid(), SIGKILL);
    program.WaitExit(5000);
  }
  std::string err = program.Stderr();
  r.lines = static_cast<int>(std::count(err.begin(), err.end(), '\n'));
  if (r.lines > 1)
    r.second =
        err.substr(err.find('\n') + 1, err.find('\n', err.find('\n') + 1) - err.find('\n') - 1);
  if (went_on) {
    bool reported = !r.boxes.empty() || r.lines > 0;
    r.outcome = !reported ? (closed ? "went on with no report" : "hang")
                : closed  ? "went on after a report"
                          : "went on after a report, and its close did not end it";
  }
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

// Whether `a` and `b` tell one failure twice ("Pocklewit: Out of memory." and "Out of memory.").
bool Twice(const std::string& a, const std::string& b) {
  auto ends = [](const std::string& whole, const std::string& end) {
    return !end.empty() && whole.size() >= end.size() &&
           whole.compare(whole.size() - end.size(), end.size(), end) == 0;
  };
  return ends(a, b) || ends(b, a);
}

// Whether the run ended as it may, one allocation failing or (`from`) every one from it on; why
// not, else "". One failure is told once; with memory gone for good, a later failure (the
// connection lost) may have a line of its own.
std::string Unacceptable(const Result& r, bool from) {
  if (r.lines > 1 && (!from || Twice(r.err, r.second)))
    return "more than one line on stderr: " + r.second;
  if (!r.broken.empty()) return "the program went on without its whole window: " + r.broken;
  if (r.outcome == "exit 0" || r.outcome == "went on after a report") return "";
  // Exit code 1 with the application-error box, or with its one line on stderr where none
  // could be shown; what failed was memory, and the report says so.
  if (r.outcome != "exit 1") return r.outcome;
  if (r.boxes.find("Application Error") == std::string::npos && r.err.empty())
    return "exit 1 without a report";
  if (r.err.find("memory") == std::string::npos)
    return "exit 1 with a report that does not name the memory";
  return "";
}

class Sweep : public testing::TestWithParam<Case> {};

TEST_P(Sweep, EveryFailingAllocationEndsInAReportOrAWholeProgram) {
  const Script& script = GetParam().script;
  const bool from = GetParam().from;
  std::string name = std::string(script.name) + (from ? "-from" : "");
  std::string scratch = testing::TempDir() + "fault-" + name + "-" + std::to_string(getpid());
  long windowAt = 0, total = 0;
  {
    Session s;
    ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
    Result plain = RunOnce(s, script, 0, false, scratch, &windowAt);
    ASSERT_EQ(plain.outcome.substr(0, 7), "exit 0 ") << plain.outcome << "; " << plain.err;
    total = std::atol(plain.outcome.c_str() + 7);
  }
  std::remove((scratch + ".count").c_str());
  ASSERT_GT(windowAt, 0);
  ASSERT_GE(total, windowAt);
  // One failing: every allocation up to the window, where most of the code runs once; after it
  // a stride, for some 150 runs in all. Every one failing from one on: every fifth, the first
  // among them.
  std::vector<long> ns;
  long stride = from ? 5 : std::max(1L, (total - windowAt) / 150);
  for (long n = 1; n <= windowAt; n += from ? stride : 1) ns.push_back(n);
  for (long n = ns.back() + stride; n <= total; n += stride) ns.push_back(n);
  std::printf("%s: %ld allocations, %ld before the window; %zu runs (%s)\n", name.c_str(), total,
              windowAt, ns.size(),
              from ? "every fifth, each failing from there on"
                   : ("every one to the window, then every " + std::to_string(stride)).c_str());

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
          Result r = RunOnce(s, script, ns[i], from, scratch + "-" + std::to_string(w));
          std::fprintf(out, "%ld\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%s\t%s\n", r.n, r.outcome.c_str(),
                       r.boxes.c_str(), r.err.c_str(), r.site.c_str(), r.end.c_str(), r.library,
                       r.lines, r.broken.c_str(), r.second.c_str());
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
      std::array<std::string, 10> f;
      std::istringstream fields(line);
      for (std::string& x : f) std::getline(fields, x, '\t');
      Result r;
      r.n = std::atol(f[0].c_str());
      r.outcome = f[1], r.boxes = f[2], r.err = f[3], r.site = f[4], r.end = f[5];
      r.library = f[6] == "1";
      r.lines = std::atoi(f[7].c_str());
      r.broken = f[8];
      r.second = f[9];
      results.push_back(r);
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
    std::string why = Unacceptable(r, from);
    if (why.empty()) continue;
    if (r.library && (r.outcome.rfind("signal", 0) == 0 || r.outcome == "hang")) {
      libraries[r.outcome + " in " + r.end + "\n        asked for by " + r.site].push_back(r.n);
    } else {
      ADD_FAILURE() << "allocation " << r.n << (from ? " on" : "") << " failing: " << why << "\n  "
                    << r.outcome << "; boxes: " << r.boxes << "; stderr (" << r.lines
                    << " lines): " << r.err << "\n  asked for by: " << r.site
                    << "\n  ended in: " << (r.end.empty() ? "(no trace)" : r.end);
    }
  }
  // The shim did reach the program: memory ran out before the window, and the platform said so
  // (in a box, where memory came back for it).
  EXPECT_TRUE(std::any_of(results.begin(), results.end(), [&](const Result& r) {
    return r.outcome == "exit 1" && (from || r.boxes == "Application Error");
  })) << "no run ended with the application-error report";
  std::printf("%s outcomes:\n", name.c_str());
  for (const auto& [what, count] : outcomes) std::printf("  %4d  %s\n", count, what.c_str());
  if (!libraries.empty())
    std::printf(
        "%s: crashes and hangs of the libraries' own, inside one call of ours into them "
        "(not ours to mend; tolerated):\n",
        name.c_str());
  for (const auto& [site, runs] : libraries) {
    std::string list;
    for (std::size_t i = 0; i < runs.size() && i < 12; i++)
      list += (i ? "," : "") + std::to_string(runs[i]);
    if (runs.size() > 12) list += ",...";
    std::printf("  N=%s: %s\n", list.c_str(), site.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(All, Sweep,
                         testing::Values(Case{kScripts[0], false}, Case{kScripts[1], false},
                                         Case{kScripts[2], false}, Case{kScripts[0], true},
                                         Case{kScripts[1], true}),
                         [](const auto& info) {
                           return std::string(info.param.script.name) +
                                  (info.param.from ? "From" : "");
                         });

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
