// The program's two modes, as the tests start them and look for them.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Picture.h"

namespace support {

using namespace harness;

// How the program is started, and the window it shows.
struct Mode {
  const char* name;
  std::vector<std::string> args;
  int width, height;
  const char* picture;
  std::optional<Rect> place;  // exact, where the program fixes it
};

void PrintTo(const Mode& m, std::ostream* os);

inline const Mode kButton = {"Button", {}, 50, 50, "ButtonUp.bmp", std::nullopt};
inline const Mode kCard = {"Card", {"-c"}, 250, 200, "AboutCard.bmp", Rect{200, 107, 250, 200}};

// Expects `r` where the window of `mode` must be on a 640 x 480 screen: the card's place, or
// the button's anywhere on the screen (it may have made a step or two before we looked).
void ExpectPlace(const Rect& r, const Mode& mode);

}  // namespace support
