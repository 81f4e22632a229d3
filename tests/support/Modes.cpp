/*
 * Compares only x and y, exactly where the mode has a place, else within -20..609 by -20..449.
 */
#include "Modes.h"

namespace support {

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

void ExpectPlace(const Rect& r, const Mode& mode) {
  if (mode.place) {
    EXPECT_EQ(r.x, mode.place->x);
    EXPECT_EQ(r.y, mode.place->y);
  } else {
    EXPECT_GE(r.x, -20);
    EXPECT_LE(r.x, 640 - 51 + 20);
    EXPECT_GE(r.y, -20);
    EXPECT_LE(r.y, 480 - 51 + 20);
  }
}

}  // namespace support
