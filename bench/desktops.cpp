// What bouncing costs the whole desktop: the CPU time and wakeups (voluntary context switches)
// of the program, of the X server and of the window manager or compositor, over a few seconds of
// bouncing, on each desktop of the list, rows of the harness's desktop table started headless as
// the desktop suite starts them (by default the rows it marks as benched: a bare Xvfb, openbox,
// picom and xcompmgr with no window manager, mutter as X window manager and as Wayland
// compositor, sway). Where the desktop offers the layer shell (sway), the first program runs
// natively on Wayland, and beside it once more forced to X11 through Xwayland.
// Each desktop is started once; on it, the programs and an idle baseline (the desktop with no
// client) take turns, ROUNDS times, each round starting at the next program, and the medians are
// printed side by side. The first program is the one judged: its total is to be no more than the
// least of the others' on each desktop, within the spread of the rounds.
//
//   bench-desktops ROUNDS SECONDS "DESKTOP..." NAME=COMMAND [NAME=COMMAND...]
//   bench-desktops --benched        prints the default list of desktops
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "Desktop.h"
#include "Proc.h"

namespace {

using namespace harness;

const int kSize = 50;

// Who a process works for.
enum Part { kProgram, kServer, kDesktop, kParts };
const char* const kPartNames[kParts] = {"program", "X server", "desktop"};

// CPU ms and wakeups of each part, summed over its processes.
struct Usage {
  double cpu_ms[kParts] = {}, wakeups[kParts] = {};
};

std::string Comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string comm;
  std::getline(in, comm);
  return comm;
}

pid_t Parent(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  pid_t ppid = 0;
  char state;
  std::istringstream(stat.substr(close + 1)) >> state >> ppid;
  return ppid;
}

// Every process below ours, each with the part it belongs to: the program's own (below
// `program`), the X server (Xvfb, Xwayland), the rest the desktop's: its window manager or
// compositor and its session bus. The shell that reports mutter's displays, asleep but for a
// second's tick, is left out; it is no part of a desktop.
std::map<pid_t, Part> Processes(pid_t program) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid > 0) parent[pid] = Parent(pid);
  }
  std::map<pid_t, Part> parts;
  for (auto [pid, ppid] : parent) {
    bool ours = false, in_program = false;
    for (pid_t p = pid; p > 1 && !ours; p = parent.count(p) ? parent[p] : 0) {
      if (p == program) in_program = true;
      if (parent.count(p) && parent[p] == getpid()) ours = true;
    }
    if (!ours) continue;
    std::string comm = Comm(pid);
    if (in_program)
      parts[pid] = kProgram;
    else if (comm == "Xvfb" || comm == "Xwayland")
      parts[pid] = kServer;
    else if (comm != "sh" && comm != "sleep")
      parts[pid] = kDesktop;
  }
  return parts;
}

Usage Sample(const std::map<pid_t, Part>& parts) {
  Usage u;
  for (auto [pid, part] : parts)
    if (auto s = SampleProc(pid)) u.cpu_ms[part] += s->cpu_ms, u.wakeups[part] += s->voluntary;
  return u;
}

// The program's 50 x 50 window, anywhere in the tree (a window manager may have framed it); 0
// if none.
Window Find(Display* dpy) {
  Window found = 0;
  EachBelow(dpy, DefaultRootWindow(dpy), [&](Window w, const XWindowAttributes& a) {
    if (a.map_state == IsViewable && a.width == kSize && a.height == kSize) found = w;
  });
  return found;
}

// One turn: the command on the desktop (none for the idle baseline), run with `backend`,
// measured over `seconds` of bouncing once its window is up and has settled; then it is killed.
// Nothing if it showed no window or did not bounce. A window of the native Wayland backend is no
// X window: it is seen on the screen, against the idle desktop's `idle`.
std::optional<Usage> Turn(Desktop& desktop, const std::string& command, Backend backend,
                          const std::optional<Picture>& idle, double seconds,
                          std::string& failure) {
  Child program;
  Window w = 0;
  const bool native = backend == kWayland;
  auto shows_it = [&] {
    auto shot = desktop.Screenshot();
    return shot && idle && shot->px != idle->px;
  };
  if (!command.empty()) {
    // Where the program bounces, the primary monitor: the reference bounces there too (and the
    // program ignores it).
    Rect a = desktop.screen();
    std::string area = std::to_string(a.width) + "x" + std::to_string(a.height) + "+" +
                       std::to_string(a.x) + "+" + std::to_string(a.y);
    std::map<std::string, std::string> env = desktop.ProgramEnv(backend);
    env["BENCH_AREA"] = area;
    program =
        Child(Command{.argv = Words(command), .display = DisplayString(desktop.dpy()), .env = env});
    bool up = Eventually(
        [&] {
          return !program.Running() || (native ? shows_it() : (w = Find(desktop.dpy())) != 0);
        },
        10000, 5);
    if (!up || !program.Running()) return failure = "no 50 x 50 window within 10 s", std::nullopt;
  }
  Sleep(500);
  auto parts = Processes(program.pid());
  Rect from = w ? Place(desktop.dpy(), w) : Rect{};
  std::optional<Picture> first = native ? desktop.Screenshot() : std::nullopt;
  Usage before = Sample(parts);
  auto t0 = Clock::now();
  Sleep(static_cast<int>(seconds * 1000));
  Usage after = Sample(parts);
  double scale = 10000.0 / std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  Rect to = w ? Place(desktop.dpy(), w) : Rect{};
  std::optional<Picture> last = native ? desktop.Screenshot() : std::nullopt;
  bool moved = native ? first && last && first->px != last->px : from.x != to.x || from.y != to.y;
  if (!command.empty() && (!program.Running() || !moved))
    return failure = "the window did not bounce", std::nullopt;
  program = Child();  // killed
  Sleep(300);
  Usage u;
  for (int p = 0; p < kParts; p++) {
    u.cpu_ms[p] = (after.cpu_ms[p] - before.cpu_ms[p]) * scale;
    u.wakeups[p] = (after.wakeups[p] - before.wakeups[p]) * scale / 10;  // per second
  }
  return u;
}

struct Stat {
  double median = NAN, min = NAN, max = NAN;
};

Stat Of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

std::string Format(double v, int decimals) {
  if (std::isnan(v)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--benched") == 0) {
    for (const DesktopKind& kind : Desktop::Kinds())
      if (kind.benched) std::printf("%s\n", kind.name);
    return 0;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s ROUNDS SECONDS \"DESKTOP...\" NAME=COMMAND...\n", argv[0]);
    return 2;
  }
  int rounds = std::atoi(argv[1]);
  double seconds = std::atof(argv[2]);
  std::vector<std::string> desktops, all_names = {"idle"}, all_commands = {""};
  std::istringstream list(argv[3]);
  for (std::string d; list >> d;) desktops.push_back(d);
  for (int i = 4; i < argc; i++) {
    const char* eq = std::strchr(argv[i], '=');
    if (!eq) return std::fprintf(stderr, "bench: \"%s\" is not NAME=COMMAND\n", argv[i]), 2;
    all_names.emplace_back(argv[i], static_cast<size_t>(eq - argv[i]));
    all_commands.emplace_back(eq + 1);
  }
  // Our own X connections and the programs' must not end us when a desktop goes.
  signal(SIGPIPE, SIG_IGN);

  std::printf(
      "\nThe whole desktop: CPU ms per 10 s and wakeups per second over %.0f s of "
      "bouncing,\nof the program, the X server and the window manager or compositor; "
      "medians of %d interleaved rounds\n(range of the totals in brackets). Each desktop "
      "%dx%d; idle is the desktop with no client.\n",
      seconds, rounds, Desktop::kWidth, Desktop::kHeight);
  int failures = 0;
  std::vector<std::string> budgets;
  for (const std::string& name : desktops) {
    const DesktopKind* kind = Desktop::Kind(name);
    Desktop desktop;
    std::string why = kind ? desktop.Start(*kind) : "no such desktop";
    if (!why.empty()) {
      std::printf("\n%s: skipped, it cannot start here: %s\n", name.c_str(), why.c_str());
      budgets.push_back(name + ": skipped");
      continue;
    }
    // Where the desktop offers the layer shell, the program runs natively, and through
    // Xwayland beside it.
    std::vector<std::string> names = all_names, commands = all_commands;
    std::vector<Backend> backends(names.size(), kX11);
    if (kind->layer_shell && names.size() > 1) {
      backends[1] = kWayland;
      names.insert(names.begin() + 2, names[1] + "-xwayland");
      commands.insert(commands.begin() + 2, commands[1]);
      backends.insert(backends.begin() + 2, kX11);
    }
    std::optional<Picture> idle = kind->layer_shell ? desktop.Screenshot() : std::nullopt;
    // Each program's figures by round; a turn that failed leaves its round empty.
    std::vector<std::vector<std::optional<Usage>>> runs(names.size(),
                                                        std::vector<std::optional<Usage>>(rounds));
    // Idle first in each round, then the programs, each round starting at the next one: every
    // program takes each place in the order as often as the others, so that what a place costs
    // (the first after idle wakes the desktop) falls on none of them in particular.
    for (int round = 0; round < rounds; round++)
      for (size_t turn = 0; turn < names.size(); turn++) {
        size_t i = turn ? 1 + (turn - 1 + static_cast<size_t>(round)) % (names.size() - 1) : 0;
        std::string failure;
        auto u = Turn(desktop, commands[i], backends[i], idle, seconds, failure);
        double total = 0;
        if (u)
          for (int p = 0; p < kParts; p++) total += u->cpu_ms[p];
        std::fprintf(stderr, "%s round %d/%d %-22s total cpu %8.1f ms%s%s\n", name.c_str(),
                     round + 1, rounds, names[i].c_str(), total,
                     failure.empty() ? "" : "  FAILED: ", failure.c_str());
        runs[i][round] = u;
      }
    // A turn that failed is a failure, but for a reference that fails on every round: one that
    // cannot show its window on this desktop (sway re-sizes a managed one), whose column stays
    // empty.
    for (size_t i = 1; i < names.size(); i++) {
      int failed = 0;
      for (const auto& u : runs[i]) failed += !u;
      if (i >= 2 + (names.size() > all_names.size()) && failed == rounds)
        std::printf("\n%s: %s cannot show its window here\n", name.c_str(), names[i].c_str());
      else
        failures += failed;
    }

    const int label_w = 22, cell_w = 26;
    std::printf("\n%-*s", label_w, name.c_str());
    for (const auto& n : names) std::printf("%-*s", cell_w, n.c_str());
    std::printf("\n");
    auto row = [&](const std::string& label, auto value, int decimals, bool spread) {
      std::printf("%-*s", label_w, label.c_str());
      for (size_t i = 0; i < names.size(); i++) {
        std::vector<double> v;
        for (const auto& u : runs[i])
          if (u) v.push_back(value(*u));
        Stat s = Of(v);
        std::string cell = Format(s.median, decimals);
        if (spread && !std::isnan(s.median))
          cell += " [" + Format(s.min, decimals) + ".." + Format(s.max, decimals) + "]";
        std::printf("%-*s", cell_w, cell.c_str());
      }
      std::printf("\n");
    };
    auto total_cpu = [](const Usage& u) { return u.cpu_ms[0] + u.cpu_ms[1] + u.cpu_ms[2]; };
    for (int p = 0; p < kParts; p++)
      row(
          std::string("  CPU ") + kPartNames[p], [p](const Usage& u) { return u.cpu_ms[p]; }, 1,
          false);
    row("  CPU total", total_cpu, 1, true);
    for (int p = 0; p < kParts; p++)
      row(
          std::string("  wakeups ") + kPartNames[p], [p](const Usage& u) { return u.wakeups[p]; },
          1, false);
    row(
        "  wakeups total",
        [](const Usage& u) { return u.wakeups[0] + u.wakeups[1] + u.wakeups[2]; }, 1, false);

    std::fflush(stdout);  // each desktop's table before the next one's progress on stderr

    // The judged program (the first after idle) against the least of the others, by the median
    // of their differences round by round: what the desktop drifts by over the rounds falls on
    // both turns of a round alike. The tolerance is the run's own noise: the larger half-range
    // of the two totals over the rounds.
    auto totals = [&](size_t i) {
      std::vector<double> v;
      for (const auto& u : runs[i])
        if (u) v.push_back(total_cpu(*u));
      return Of(v);
    };
    Stat judged = totals(1);
    size_t least = 0;
    for (size_t i = 2; i < names.size(); i++)
      if (!std::isnan(totals(i).median) && (!least || totals(i).median < totals(least).median))
        least = i;
    if (std::isnan(judged.median) || !least) {
      budgets.push_back(name + ": no figures");
      continue;
    }
    Stat floor = totals(least);
    std::vector<double> differences;
    for (int round = 0; round < rounds; round++)
      if (runs[1][round] && runs[least][round])
        differences.push_back(total_cpu(*runs[1][round]) - total_cpu(*runs[least][round]));
    double over = Of(differences).median;
    double tolerance = std::max(judged.max - judged.min, floor.max - floor.min) / 2;
    char line[256];
    // Signed to the printed tenth: -0.04 reads +0.0.
    auto sign = [](double v) {
      v = std::round(v * 10) / 10 + 0.0;
      std::string signed_v = v >= 0 ? "+" : "";
      return signed_v += Format(v, 1);
    };
    std::snprintf(
        line, sizeof line, "  %-16s%-12s%-40s%-16s%s", name.c_str(),
        (Format(judged.median, 1) + " ms").c_str(),
        (sign(over) + " ms on " + names[least] + " (" + Format(floor.median, 1) + ")").c_str(),
        ("<= " + sign(tolerance) + " ms").c_str(), over <= tolerance ? "ok" : "OVER BUDGET");
    budgets.push_back(line);
  }
  std::printf(
      "\nBudget for %s's total CPU on each desktop: the median of its differences round by "
      "round\nto the program of the least median is at most the rounds' noise, the larger "
      "half-range of the two totals\n",
      all_names.size() > 1 ? all_names[1].c_str() : "-");
  for (const std::string& b : budgets) std::printf("%s\n", b.c_str());
  if (failures) std::printf("\n%d turn(s) failed; see the log above.\n", failures);
  return failures ? 1 : 0;
}
