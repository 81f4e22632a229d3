// A process's figures from /proc, summed over its threads: what both of the benchmark's tools
// read of the processes they measure.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <optional>
#include <string>

struct ProcSample {
  double cpu_ms = 0;  // user + system, from schedstat (ns resolution)
  long voluntary = 0, involuntary = 0;
  long hwm_kib = 0;
  int threads = 0;
};

// Nothing if the process is gone (or a zombie, with no memory left).
inline std::optional<ProcSample> SampleProc(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid);
  ProcSample s;
  DIR* tasks = opendir((dir + "/task").c_str());
  if (!tasks) return std::nullopt;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::string task = dir + "/task/" + e->d_name;
    std::ifstream sched(task + "/schedstat");
    double ns = 0;
    if (sched >> ns) s.cpu_ms += ns / 1e6;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.voluntary += std::stol(line.substr(24));
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        s.involuntary += std::stol(line.substr(27));
    }
    s.threads++;
  }
  closedir(tasks);
  std::ifstream status(dir + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) s.hwm_kib = std::stol(line.substr(6));
  if (!s.threads || !s.hwm_kib) return std::nullopt;
  return s;
}
