/*
 * Samples a window's position over time and checks that it moves like a bouncing button, in 10 px
 * steps that turn at the edges. Both checkers take one coordinate at a time through a member
 * pointer and get the exact turning points from TurnsFor. ExpectBounce also uses sample times to
 * judge the pace.
 */
#include "Bounce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace support {

std::vector<Sample> Track(Display* dpy, Window w, int ms, int dx) {
  std::vector<Sample> run;
  for (auto end = Clock::now() + milliseconds(ms); Clock::now() < end; Sleep(2)) {
    Rect r = Place(dpy, w);
    run.push_back({Clock::now(), r.x - dx, r.y});
  }
  return run;
}

// Steps of 10 keep the remainder of start, so the turns are the first such positions at or beyond
// 0 and max: start 3, max 595 gives -7 and 603.
Turns TurnsFor(int start, int max) {
  // The second modulo keeps the remainder in 0 to 9 for a negative start: -7 gives 3.
  int rem = ((start % 10) + 10) % 10;
  int low = rem == 0 ? 0 : rem - 10;
  int high = max + ((rem - max % 10) % 10 + 10) % 10;
  return {low, high};
}

void ExpectBounce(const std::vector<Sample>& run, int Sample::*axis, int screen, int size,
                  const char* name) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(run.empty());
  int first = run.front().*axis;
  int remainder = ((first % 10) + 10) % 10;
  int lo = run.front().*axis, hi = lo, steps = 0, odd = 0, turns = 0;
  int last_dir = 0;
  for (size_t i = 1; i < run.size(); i++) {
    int v = run[i].*axis, d = v - run[i - 1].*axis;
    lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_EQ(((v % 10) + 10) % 10, remainder) << "at " << v;
    if (!d) continue;
    steps++;
    bool gap = run[i].t - run[i - 1].t > milliseconds(40);  // we may have missed a tick
    if (d != 10 && d != -10) {
      odd++;
      continue;
    }
    int dir = d > 0 ? 1 : -1;
    // After a gap the extreme itself may be unsampled, so that turn is not judged.
    if (last_dir && dir != last_dir && !gap) {
      turns++;
      // A turn shows only one step late; the sample before it is the extreme.
      int at = run[i - 1].*axis;
      if (dir < 0)
        EXPECT_TRUE(at >= screen - size && at <= screen - size + 9) << "turned back at " << at;
      else
        EXPECT_TRUE(at >= -9 && at <= 0) << "turned forward at " << at;
    }
    last_dir = dir;
  }
  EXPECT_LE(odd * 10, steps) << odd << " of " << steps << " steps were not 10 px";
  EXPECT_GE(turns, 2);
  Turns want = TurnsFor(first, screen - size);
  EXPECT_EQ(hi, want.high) << "farthest right/down";
  EXPECT_EQ(lo, want.low) << "farthest left/up";
  double ms = std::chrono::duration<double, std::milli>(run.back().t - run.front().t).count();
  // One step per 50 ms, give or take 40%: 2000 ms needs 25 to 55 steps.
  EXPECT_GT(steps, ms / 50 * 0.6);
  EXPECT_LT(steps, ms / 50 * 1.4);
}

void ExpectBounceOnDesktop(const char* axis, const std::vector<Rect>& path, int Rect::*coord,
                           int max, bool sparse) {
  SCOPED_TRACE(std::string("axis ") + axis);
  ASSERT_FALSE(path.empty());
  Turns turns = TurnsFor(path.front().*coord, max);
  int lowest = path.front().*coord, highest = lowest, steps = 0, tens = 0, odd = 0;
  std::string first_odd;
  for (size_t i = 1; i < path.size(); i++) {
    int was = path[i - 1].*coord, now = path[i].*coord;
    lowest = std::min(lowest, now), highest = std::max(highest, now);
    if (now == was) continue;
    steps++;
    tens += std::abs(now - was) == 10;
    // Missed ticks merge into 20 or 30 px, which still pass here.
    if ((now - was) % 10 != 0 && !odd++)
      first_odd = std::to_string(was) + " -> " + std::to_string(now);
  }
  EXPECT_EQ(odd, 0) << "steps that are not multiples of 10 px, first " << first_odd;
  if (!sparse) {
    EXPECT_GE(tens * 4, steps * 3) << "only " << tens << " of " << steps << " steps were 10 px";
  }
  EXPECT_EQ(lowest, turns.low) << "the turn at the low edge";
  EXPECT_EQ(highest, turns.high) << "the turn at the high edge";
}

}  // namespace support
