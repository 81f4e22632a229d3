// Measures programs that bounce a 50 × 50 window, as seen from outside, on a private 1280 x 1024
// Xvfb with no window manager:
//   - exec to the window mapped, and to its pixels equal to the picture;
//   - CPU time and wakeups (voluntary context switches) over 10 s of bouncing, from /proc;
//   - peak resident memory (VmHWM) just before it ends, and what of it is the program's own file
//     and its heap (/proc/PID/smaps);
//   - the tick period, timestamping each change of the window's left edge, and the moves a
//     watcher sees per tick;
//   - the delay from a button release (XTest) to the process's end, and its exit code.
// Runs every program RUNS times, taking turns, and prints the medians side by side. The first
// program is the one judged; the last is the reference that ratios are taken against.
//
// With --bare-map, a bare client that only maps the window with its picture is a column too,
// measured to its first picture and then killed; then the first program, it and the reference
// take turns for ROUNDS more starts (--start-up-rounds, default 100), whose medians the first
// program's start-up is judged by.
//
// Commands that start with wine run in a Wine prefix of the run's own, with its wineserver kept
// running, as on a desktop where Wine is in use (a cold wineserver adds about a second to every
// start); --keeper names a Windows program that holds Wine's desktop up meanwhile: its desktop
// process ends about 3 s after the last program that uses it, and only the first column under
// Wine to start after that would pay for starting it again.
//
//   bench-measure RUNS PICTURE.bmp [--bare-map=COMMAND] [--start-up-rounds=ROUNDS]
//                 [--keeper=COMMAND] NAME=COMMAND [NAME=COMMAND...]
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Proc.h"
#include "Screen.h"
#include "Wine.h"
#include "XServer.h"

namespace {

using namespace harness;

const int kSize = 50;
// Starts of the exe and of the Win32 mover under Wine, taking turns, that its start-up budget is
// judged by.
const int kWineStartRounds = 30;
const double kBounceSeconds = 10, kSettleSeconds = 0.5;

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;  // ms
}

void SleepMs(double ms) {
  timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(std::fmod(ms, 1000) * 1e6)};
  nanosleep(&t, nullptr);
}

// What is resident of the process's executable file (its code and read-only data) and of its
// heap, in KiB.
struct Resident {
  double binary_kib = 0, heap_kib = 0;
};

Resident SampleResident(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid);
  char exe[4096];
  ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
  std::string binary = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
  Resident r;
  double* into = nullptr;
  std::ifstream smaps(dir + "/smaps");
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream in(line);
    std::string first, path;
    in >> first;
    if (first == "Rss:") {
      double kib = 0;
      if (into && in >> kib) *into += kib;
    } else if (first.find('-') != std::string::npos && first.back() != ':') {
      // A mapping's header: range, permissions, offset, device, inode, path.
      std::string field;
      for (int i = 0; i < 4; i++) in >> field;
      std::getline(in >> std::ws, path);  // the rest of the line: a path may hold spaces
      into = !binary.empty() && path == binary ? &r.binary_kib
             : path == "[heap]"                ? &r.heap_kib
                                               : nullptr;
    }
  }
  return r;
}

// The figures of one run; NaN where the run did not get that far.
struct Run {
  double mapped_ms = NAN, shown_ms = NAN;
  double cpu_ms_per_10s = NAN, wakeups_per_s = NAN, wakeups_per_tick = NAN;
  double involuntary_per_s = NAN;
  double hwm_kib = NAN, binary_kib = NAN, heap_kib = NAN, threads = NAN;
  double period_mean = NAN, period_p50 = NAN, period_sd = NAN, period_p95 = NAN, period_max = NAN;
  double moves_per_tick = NAN;
  double exit_delay_ms = NAN, exit_code = NAN;
  std::string failure;
};

class Bench {
 public:
  Bench(Picture picture, const std::string& display) : picture_(std::move(picture)) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) {
      std::fprintf(stderr, "bench: cannot open display \"%s\"\n", display.c_str());
      std::exit(1);
    }
    IgnoreXErrors();
    root_ = DefaultRootWindow(dpy_);
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
  }

  // With `start_up_only`, the program is killed once its picture shows.
  Run Measure(const std::string& command, bool start_up_only = false) {
    // The pointer waits in a corner, where the window seldom passes under it.
    XTestFakeMotionEvent(dpy_, -1, 0, 0, 0);
    XSync(dpy_, True);

    double start = Now();
    Child program(Command{.argv = Words(command), .display = DisplayString(dpy_), .quiet = true});
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, program.pid(), 0));
    Run result = Drive(program, pidfd, start, start_up_only);
    if (pidfd >= 0) close(pidfd);
    program = Child();  // killed if it still runs
    SleepMs(200);       // let the server settle before the next run
    return result;
  }

 private:
  Display* dpy_;
  Window root_;
  Picture picture_;

  // Waits for the next X event until `deadline` (ms); false on timeout.
  bool NextEvent(XEvent& ev, double deadline) {
    while (!XEventsQueued(dpy_, QueuedAfterReading)) {
      double left = deadline - Now();
      if (left <= 0) return false;
      pollfd fd = {ConnectionNumber(dpy_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::ceil(left)));
    }
    XNextEvent(dpy_, &ev);
    return true;
  }

  bool ShowsPicture(Window w) {
    auto shown = Read(dpy_, w, {0, 0, kSize, kSize});
    return shown && shown->px == picture_.px;
  }

  Run Drive(Child& program, int pidfd, double start, bool start_up_only) {
    const pid_t pid = program.pid();
    Run r;
    XEvent ev;
    Window w = 0;
    while (!w) {
      if (!NextEvent(ev, start + 5000)) return r.failure = "no 50 x 50 window mapped in 5 s", r;
      if (ev.type != MapNotify || ev.xmap.event != root_) continue;
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, ev.xmap.window, &a) && a.width == kSize && a.height == kSize)
        w = ev.xmap.window;
    }
    r.mapped_ms = Now() - start;
    while (!ShowsPicture(w))
      if (Now() - start > 5000) return r.failure = "the window never showed the picture", r;
    r.shown_ms = Now() - start;
    if (start_up_only) return r;

    // Bouncing: every move of the window comes back to us as a ConfigureNotify.
    XSelectInput(dpy_, w, StructureNotifyMask);
    XSync(dpy_, False);
    Rect at = Place(dpy_, w);
    int x = at.x, y = at.y;
    double settle_end = Now() + kSettleSeconds * 1000;
    while (NextEvent(ev, settle_end))
      if (ev.type == ConfigureNotify && ev.xconfigure.window == w)
        x = ev.xconfigure.x, y = ev.xconfigure.y;
    auto before = SampleProc(pid);
    double t0 = Now(), end = t0 + kBounceSeconds * 1000;
    std::vector<double> ticks;
    long moves = 0;
    while (NextEvent(ev, end)) {
      if (ev.type != ConfigureNotify || ev.xconfigure.window != w) continue;
      if (ev.xconfigure.x != x) ticks.push_back(Now());
      if (ev.xconfigure.x != x || ev.xconfigure.y != y) moves++;
      x = ev.xconfigure.x, y = ev.xconfigure.y;
    }
    auto after = SampleProc(pid);
    Resident resident = SampleResident(pid);
    double t1 = Now();
    if (!before || !after) return r.failure = "the process ended while bouncing", r;
    double seconds = (t1 - t0) / 1000;
    r.cpu_ms_per_10s = (after->cpu_ms - before->cpu_ms) / seconds * 10;
    r.wakeups_per_s = (after->voluntary - before->voluntary) / seconds;
    r.involuntary_per_s = (after->involuntary - before->involuntary) / seconds;
    r.hwm_kib = static_cast<double>(after->hwm_kib);
    r.binary_kib = resident.binary_kib;
    r.heap_kib = resident.heap_kib;
    r.threads = after->threads;
    if (ticks.size() < 3) return r.failure = "the window did not bounce", r;
    r.wakeups_per_tick = static_cast<double>(after->voluntary - before->voluntary) / ticks.size();
    r.moves_per_tick = static_cast<double>(moves) / ticks.size();
    std::vector<double> periods;
    for (size_t i = 1; i < ticks.size(); i++) periods.push_back(ticks[i] - ticks[i - 1]);
    double sum = 0, sq = 0;
    for (double p : periods) sum += p;
    r.period_mean = sum / periods.size();
    for (double p : periods) sq += (p - r.period_mean) * (p - r.period_mean);
    r.period_sd = std::sqrt(sq / periods.size());
    std::sort(periods.begin(), periods.end());
    r.period_p50 = (periods[(periods.size() - 1) / 2] + periods[periods.size() / 2]) / 2;
    r.period_p95 = periods[static_cast<size_t>(std::ceil(0.95 * periods.size())) - 1];
    r.period_max = periods.back();

    // A click in the middle of the window (it moves 10 px a tick: the middle stays inside), then
    // the release, timed to the process's end.
    XSync(dpy_, False);
    while (XPending(dpy_)) {
      XNextEvent(dpy_, &ev);
      if (ev.type == ConfigureNotify && ev.xconfigure.window == w)
        x = ev.xconfigure.x, y = ev.xconfigure.y;
    }
    XTestFakeMotionEvent(dpy_, -1, x + kSize / 2, y + kSize / 2, 0);
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XSync(dpy_, False);
    SleepMs(150);
    double release = Now();
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XSync(dpy_, False);
    pollfd fd = {pidfd, POLLIN, 0};
    if (pidfd < 0 || poll(&fd, 1, 5000) != 1) return r.failure = "no exit within 5 s of release", r;
    r.exit_delay_ms = Now() - release;
    auto code = program.WaitExit(1000);  // it has ended: the exit code at once
    if (code) r.exit_code = *code >= 0 ? *code : 128 - *code;
    XSelectInput(dpy_, w, 0);
    XSync(dpy_, True);
    return r;
  }
};

// Medians, and the range over the runs.
struct Stat {
  double median = NAN, min = NAN, max = NAN;
};

Stat Of(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> v;
  for (const Run& r : runs)
    if (!std::isnan(r.*field)) v.push_back(r.*field);
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

std::string Format(double v, int decimals) {
  if (std::isnan(v)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

struct Row {
  const char* label;
  double Run::*field;
  int decimals;
  bool spread;  // print the range over the runs
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s RUNS PICTURE.bmp [--bare-map=COMMAND] [--start-up-rounds=ROUNDS] "
                 "[--keeper=COMMAND] NAME=BINARY [NAME=BINARY...]\n",
                 argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::string why;
  auto picture = ReadBmp(argv[2], why);
  if (!picture || picture->width != kSize || picture->height != kSize) {
    std::fprintf(stderr, "bench: %s is not a 50 x 50, 24-bit BMP\n", argv[2]);
    return 2;
  }
  std::vector<std::string> names, binaries;
  std::string bare_map, keeper;
  int rounds = 100;
  for (int i = 3; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.rfind("--bare-map=", 0) == 0) {
      bare_map = arg.substr(11);
      continue;
    }
    if (arg.rfind("--keeper=", 0) == 0) {
      keeper = arg.substr(9);
      continue;
    }
    if (arg.rfind("--start-up-rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(arg.c_str() + 18));
      continue;
    }
    const char* eq = std::strchr(argv[i], '=');
    if (!eq) {
      std::fprintf(stderr, "bench: \"%s\" is not NAME=BINARY\n", argv[i]);
      return 2;
    }
    names.emplace_back(argv[i], static_cast<size_t>(eq - argv[i]));
    binaries.emplace_back(eq + 1);
  }

  if (names.size() < 2) {
    std::fprintf(stderr, "bench: a program and the reference, at least\n");
    return 2;
  }
  // The bare map stands before the reference, which stays last.
  int bare = -1;
  if (!bare_map.empty()) {
    bare = static_cast<int>(names.size()) - 1;
    names.insert(names.begin() + bare, "bare-map");
    binaries.insert(binaries.begin() + bare, bare_map);
  }

  Child xvfb, kept;
  std::string display = StartXvfb(xvfb, "1280x1024x24", true);
  if (display.empty()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  // The Windows build's columns: Wine's prefix ($WINEPREFIX, made now) and its server kept up,
  // and the keeper holding its desktop up.
  const bool wine = std::any_of(binaries.begin(), binaries.end(), [](const std::string& c) {
    std::string first = Words(c).empty() ? "" : Words(c)[0];
    return first.substr(first.rfind('/') + 1).find("wine") != std::string::npos;
  });
  const char* prefix = std::getenv("WINEPREFIX");
  if (wine && !(prefix && *prefix)) {
    std::fprintf(stderr,
                 "bench: the columns under Wine need WINEPREFIX, a prefix of the run's own\n");
    return 2;
  }
  struct WineUp {
    bool up;
    ~WineUp() {
      if (up) StopWine();
    }
  } wine_up{wine};
  if (wine) {
    UseWinePrefix(prefix);
    KeepWineserver(0);
    if (!keeper.empty()) {
      kept = Child(Command{.argv = Words(keeper), .display = display, .quiet = true});
      SleepMs(3000);
    }
  }

  Bench bench(std::move(*picture), display);
  std::vector<std::vector<Run>> results(names.size());
  int failures = 0;
  for (int run = 0; run < runs; run++)
    for (size_t i = 0; i < names.size(); i++) {
      Run r = bench.Measure(binaries[i], static_cast<int>(i) == bare);
      std::fprintf(stderr,
                   "run %d/%d %-12s shown %6.2f ms  cpu %6.2f ms  wakeups %5.2f/s  hwm %5.0f KiB  "
                   "period %5.2f±%4.2f ms  exit %7.2f ms  code %s%s%s\n",
                   run + 1, runs, names[i].c_str(), r.shown_ms, r.cpu_ms_per_10s, r.wakeups_per_s,
                   r.hwm_kib, r.period_mean, r.period_sd, r.exit_delay_ms,
                   Format(r.exit_code, 0).c_str(),
                   r.failure.empty() ? "" : "  FAILED: ", r.failure.c_str());
      if (!r.failure.empty()) failures++;
      results[i].push_back(r);
    }

  const Row rows[] = {
      {"exec to window mapped, ms", &Run::mapped_ms, 2, true},
      {"exec to picture shown, ms", &Run::shown_ms, 2, true},
      {"CPU per 10 s bouncing, ms", &Run::cpu_ms_per_10s, 1, true},
      {"wakeups per second", &Run::wakeups_per_s, 2, true},
      {"wakeups per tick", &Run::wakeups_per_tick, 3, false},
      {"preemptions per second", &Run::involuntary_per_s, 2, false},
      {"peak RSS (VmHWM), KiB", &Run::hwm_kib, 0, true},
      {"  of it its binary, KiB", &Run::binary_kib, 0, true},
      {"  of it its heap, KiB", &Run::heap_kib, 0, true},
      {"threads", &Run::threads, 0, false},
      {"moves seen per tick", &Run::moves_per_tick, 3, false},
      {"tick period mean, ms", &Run::period_mean, 3, false},
      {"tick period p50, ms", &Run::period_p50, 3, false},
      {"tick period std dev, ms", &Run::period_sd, 2, false},
      {"tick period p95, ms", &Run::period_p95, 2, false},
      {"tick period max, ms", &Run::period_max, 2, false},
      {"release to exit, ms", &Run::exit_delay_ms, 1, true},
      {"exit code", &Run::exit_code, 0, true},
  };
  const size_t ref = names.size() - 1;
  const int label_w = 28, cell_w = 26;
  std::printf("Medians of %d runs each (range over the runs in brackets).\n\n", runs);
  std::printf("%-*s", label_w, "");
  for (const auto& n : names) std::printf("%-*s", cell_w, n.c_str());
  std::printf("%s/%s\n", names[0].c_str(), names[ref].c_str());
  for (const Row& row : rows) {
    std::printf("%-*s", label_w, row.label);
    for (const auto& res : results) {
      Stat s = Of(res, row.field);
      std::string cell = Format(s.median, row.decimals);
      if (row.spread && !std::isnan(s.median) && s.min != s.max)
        cell += " [" + Format(s.min, row.decimals) + ".." + Format(s.max, row.decimals) + "]";
      std::printf("%-*s", cell_w, cell.c_str());
    }
    double a = Of(results[0], row.field).median, b = Of(results[ref], row.field).median;
    std::printf("%s\n", b > 0 ? Format(a / b, 2).c_str() : "-");
  }

  // The budgets, for the first program, against the reference measured in the same run.
  auto median = [&](double Run::*f) { return Of(results[0], f).median; };
  auto ratio = [&](double Run::*f) { return median(f) / Of(results[ref], f).median; };
  auto times = [&](double Run::*f) { return Format(ratio(f), 2) + " x reference"; };
  Stat code = Of(results[0], &Run::exit_code);
  const double wakeups = median(&Run::wakeups_per_tick), moves = median(&Run::moves_per_tick);
  const double mean = median(&Run::period_mean), p50 = median(&Run::period_p50);
  struct Check {
    const char* what;
    std::string figure, budget;
    bool ok;
  } checks[] = {
      {"exec to picture shown", times(&Run::shown_ms), "<= 0.90 x reference",
       ratio(&Run::shown_ms) <= 0.90},
      {"CPU while bouncing", times(&Run::cpu_ms_per_10s), "<= 1.00 x reference",
       ratio(&Run::cpu_ms_per_10s) <= 1.00},
      // The 10 s window's edges can split a tick from its wakeup: 2 in 200.
      {"wakeups while bouncing", Format(wakeups, 3) + " per tick", "1 per tick (+-0.01)",
       std::fabs(wakeups - 1) <= 0.01},
      {"moves seen per tick", Format(moves, 3), "2 (+-0.01), across then down",
       std::fabs(moves - 2) <= 0.01},
      {"peak RSS", times(&Run::hwm_kib), "<= 0.90 x reference", ratio(&Run::hwm_kib) <= 0.90},
      // A mean over ~200 periods is (last tick - first tick) / 199: the jitter of two timestamps
      // (under 1 ms) over 199, at most 0.01 ms; a deadline that slips by 0.01 ms a tick is out.
      {"tick period mean", Format(mean, 3) + " ms", "50.000 +- 0.010 ms",
       std::fabs(mean - 50) <= 0.010},
      {"tick period p50", Format(p50, 3) + " ms", "50.000 +- 0.050 ms",
       std::fabs(p50 - 50) <= 0.050},
      {"release to exit", Format(median(&Run::exit_delay_ms), 1) + " ms", "<= 1001 ms",
       median(&Run::exit_delay_ms) <= 1001},
      {"exit code", code.min == 0 && code.max == 0 ? "0 in every run" : "not always 0", "0",
       code.min == 0 && code.max == 0},
  };
  // Start-up against the bare map and the reference: the three take turns for as many starts
  // as hold a median of a few milliseconds steady. Five runs' medians, taken between the long
  // runs and the Wine columns, move the ratio to the reference by a fifth from run to run.
  const size_t starters[] = {0, static_cast<size_t>(bare), ref};
  std::vector<Run> start_ups[3];
  if (bare >= 0) {
    for (int round = 0; round < rounds; round++)
      for (int k = 0; k < 3; k++) {
        Run r = bench.Measure(binaries[starters[k]], true);
        if (!r.failure.empty()) {
          std::fprintf(stderr, "start-up round %d %s FAILED: %s\n", round + 1,
                       names[starters[k]].c_str(), r.failure.c_str());
          failures++;
        }
        start_ups[k].push_back(r);
      }
    std::printf("\nStart-up, medians of %d interleaved rounds (range in brackets)\n\n", rounds);
    std::printf("%-*s", label_w, "");
    for (size_t k : starters) std::printf("%-*s", cell_w, names[k].c_str());
    std::printf("%-*s%s/%s\n", cell_w, (names[0] + "/bare-map").c_str(), names[0].c_str(),
                names[ref].c_str());
    for (const Row& row : rows) {
      if (row.field != &Run::mapped_ms && row.field != &Run::shown_ms) continue;
      std::printf("%-*s", label_w, row.label);
      for (const auto& res : start_ups) {
        Stat s = Of(res, row.field);
        std::string cell = Format(s.median, row.decimals) + " [" + Format(s.min, row.decimals) +
                           ".." + Format(s.max, row.decimals) + "]";
        std::printf("%-*s", cell_w, cell.c_str());
      }
      double own = Of(start_ups[0], row.field).median;
      std::printf("%-*s%s\n", cell_w, Format(own / Of(start_ups[1], row.field).median, 2).c_str(),
                  Format(own / Of(start_ups[2], row.field).median, 2).c_str());
    }
    // The start-up budget against the reference is judged on these rounds too.
    double shown = Of(start_ups[0], &Run::shown_ms).median;
    double theirs = Of(start_ups[2], &Run::shown_ms).median;
    checks[0].figure = Format(shown / theirs, 2) + " x reference";
    checks[0].budget = "<= 0.90 x reference (" + std::to_string(rounds) + " rounds)";
    checks[0].ok = shown <= 0.90 * theirs;
  }

  std::printf("\nBudgets for %s\n", names[0].c_str());
  for (const Check& c : checks)
    std::printf("  %-24s%-24s%-36s%s\n", c.what, c.figure.c_str(), c.budget.c_str(),
                c.ok ? "ok" : "OVER BUDGET");
  if (bare >= 0) {
    double shown = Of(start_ups[0], &Run::shown_ms).median;
    double floor = Of(start_ups[1], &Run::shown_ms).median;
    std::printf("  %-24s%-24s%-36s%s\n", "first picture",
                (Format(shown / floor, 2) + " x bare-map").c_str(),
                ("<= 1.20 x bare-map (" + std::to_string(rounds) + " rounds)").c_str(),
                shown <= 1.20 * floor ? "ok" : "OVER BUDGET");
  }

  // Under Wine, Wine's own calls are most of a tick's wakeups: the Windows build is judged
  // against the least Win32 program for the same work, run the same way.
  auto column = [&](const char* name) {
    auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
  };
  int exe = column("exe-under-wine"), mover = column("win32-mover");
  if (exe >= 0 && mover >= 0) {
    // Both start on a running wineserver and Wine desktop (bench/run.sh keeps them up). Their
    // starts spread over tens of milliseconds: the two take turns for more of them, as the
    // program and the bare map do.
    std::vector<Run> wine_starts[2];
    for (int round = 0; round < kWineStartRounds; round++)
      for (int k = 0; k < 2; k++) {
        Run r = bench.Measure(binaries[k ? mover : exe], true);
        if (!r.failure.empty()) {
          std::fprintf(stderr, "Wine start-up round %d %s FAILED: %s\n", round + 1,
                       names[k ? mover : exe].c_str(), r.failure.c_str());
          failures++;
        }
        wine_starts[k].push_back(r);
      }
    double got = Of(results[exe], &Run::wakeups_per_tick).median;
    double floor = Of(results[mover], &Run::wakeups_per_tick).median;
    Stat shown_at = Of(wine_starts[0], &Run::shown_ms);
    Stat mover_at = Of(wine_starts[1], &Run::shown_ms);
    double shown = shown_at.median, mover_shown = mover_at.median;
    std::printf(
        "\nUnder Wine, exec to picture shown, medians of %d interleaved rounds: "
        "exe-under-wine %s ms [%s..%s], win32-mover %s ms [%s..%s]\n",
        kWineStartRounds, Format(shown, 2).c_str(), Format(shown_at.min, 2).c_str(),
        Format(shown_at.max, 2).c_str(), Format(mover_shown, 2).c_str(),
        Format(mover_at.min, 2).c_str(), Format(mover_at.max, 2).c_str());
    std::printf("\nBudgets for exe-under-wine\n");
    std::printf("  %-24s%-24s%-36s%s\n", "exec to picture shown",
                (Format(shown / mover_shown, 2) + " x win32-mover").c_str(),
                ("<= 1.10 x mover (" + std::to_string(kWineStartRounds) + " rounds)").c_str(),
                shown <= 1.10 * mover_shown ? "ok" : "OVER BUDGET");
    std::printf("  %-24s%-24s%-36s%s\n", "wakeups while bouncing",
                (Format(got, 3) + " per tick").c_str(),
                ("<= win32-mover + 1 (" + Format(floor + 1, 3) + ")").c_str(),
                got <= floor + 1 ? "ok" : "OVER BUDGET");
  }
  if (failures) std::printf("\n%d run(s) failed; see the log above.\n", failures);
  return failures ? 1 : 0;
}
