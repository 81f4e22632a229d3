// The clock the Linux backends keep time by: the monotonic one, which no setting of the date
// moves.
#pragma once

#include <chrono>
#include <ctime>

namespace backend {

inline std::chrono::nanoseconds MonotonicNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace backend
