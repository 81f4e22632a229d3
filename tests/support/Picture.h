// Pictures as the tests compare them: the program's BMP resources, and what was read back from a
// screen, as 0xRRGGBB row by row from the top.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> px;
};

// A 24-bit BMP of the program's resources, by file name; empty (and a failure) if it is not one.
Picture LoadBmp(const std::string& name);

// Pixels read back equal a picture; otherwise a message naming how many differ and the first.
testing::AssertionResult SamePixels(const std::optional<Picture>& got, const Picture& want);

}  // namespace support
