#include <gtest/gtest.h>

#include "System.h"

struct SplitCase {
  const char* line;
  std::vector<std::string> params;
};

TEST(SplitCommandLine, SplitsAsTheRunTimeLibraryDoes) {
  const SplitCase cases[] = {
      {"", {}},
      {"pocklewit", {"pocklewit"}},
      {"pocklewit -c", {"pocklewit", "-c"}},
      {"pocklewit \"-c\"", {"pocklewit", "-c"}},
      {"pocklewit -\"\"c", {"pocklewit", "-c"}},
      {"pocklewit \"/c\" x", {"pocklewit", "/c", "x"}},
      {"pocklewit -c x y", {"pocklewit", "-c", "x", "y"}},
      // Empty quoted pairs before an argument are skipped, so they are never counted.
      {"pocklewit \"\" -c", {"pocklewit", "-c"}},
      {"pocklewit \"\"\"\" -c", {"pocklewit", "-c"}},
      {"pocklewit \"\"", {"pocklewit"}},
      // Every character from 1 to 32 separates; a quoted run takes them in.
      {"pocklewit\t-c\x01x\x1f y", {"pocklewit", "-c", "x", "y"}},
      {"  \"C:\\Program Files\\p.exe\"  /c:1234", {"C:\\Program Files\\p.exe", "/c:1234"}},
      {"p \"a b\"c d", {"p", "a bc", "d"}},
      {"p a\"b c", {"p", "ab c"}},  // an unclosed quote runs to the end
      {"p \"-c", {"p", "-c"}},
      {"p -C /C /s", {"p", "-C", "/C", "/s"}},
      {"p \xc3\xa9t\xc3\xa9", {"p", "\xc3\xa9t\xc3\xa9"}},  // bytes above 127 belong to arguments
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.params) << c.line;
}

TEST(Random, StaysInItsRangeAndCoversIt) {
  for (int range : {1, 2, 7, 590, 430}) {
    std::vector<int> seen(range);
    for (std::uint32_t seed = 0; seed < 86'400'000; seed += 4'321) {
      RandSeed = seed;
      int r = Random(range);
      ASSERT_GE(r, 0);
      ASSERT_LT(r, range);
      ++seen[r];
    }
    for (int v = 0; v < range; ++v) EXPECT_GT(seen[v], 0) << "range " << range << " value " << v;
  }
}

TEST(Random, EmptyRangeGivesZero) {
  RandSeed = 12345;
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
}

TEST(Randomize, SeedsFromTheTimeOfDay) {
  Randomize();
  EXPECT_LT(RandSeed, 86'400'000u);
}
