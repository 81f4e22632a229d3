// The bounce check: a moving window's places, sampled against the clock, and what a bouncing
// button's path must be on one axis.
#pragma once

#include <vector>

#include "Picture.h"
#include "Process.h"

namespace support {

using namespace harness;

// A place of the window, and when it was seen there.
struct Sample {
  Clock::time_point t;
  int x, y;
};

// The window's places over `ms`, looked at every 2 ms, moved by `dx` (to make them relative to
// a monitor).
std::vector<Sample> Track(Display* dpy, Window w, int ms, int dx = 0);

// Where the bouncing button turns on one axis, given where it started and the farthest place
// within the screen (its size less the button's): the places at or past each edge that keep the
// start's remainder modulo 10.
struct Turns {
  int low, high;
};
Turns TurnsFor(int start, int max);

// Checks one axis of a run of samples on a screen of our own: steps of 10 (nine in ten at
// least), the same remainder mod 10 throughout, turns only at the edges and at least two, both
// turning points reached, and about one step per 50 ms.
void ExpectBounce(const std::vector<Sample>& run, int Sample::*axis, int screen, int size,
                  const char* name);

// Checks one axis of a path on a desktop, which may be busy enough to let two ticks pass between
// looks: every step a multiple of 10 px (a desktop clamping or re-placing the window gives an
// odd amount), three in four exactly 10, and both turning points reached, past the edges.
// Where the looks are far apart (each one a screenshot), `sparse`: a step may be any multiple.
void ExpectBounceOnDesktop(const char* axis, const std::vector<Rect>& path, int Rect::*coord,
                           int max, bool sparse = false);

}  // namespace support
