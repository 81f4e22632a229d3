// The main of every end-to-end test: under Wine, the Wine set-up they share, and exit code 77
// (skipped) when wine or the Windows build is not there.
#include <cstdio>

#include "Servers.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (support::RunsUnderWine() && !GTEST_FLAG_GET(list_tests)) {
    if (std::string why = support::PrepareWine(); !why.empty()) {
      std::printf("Skipped: %s\n", why.c_str());
      return 77;
    }
  }
  return RUN_ALL_TESTS();
}
