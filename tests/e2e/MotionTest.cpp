// The button bouncing: steps of ten pixels, one a tick, past each edge and back.
#include "Bounce.h"
#include "Servers.h"

namespace {

using namespace support;

class Motion : public testing::TestWithParam<Wm> {};

TEST_P(Motion, BouncesInStepsOfTenAndOvershootsTheEdges) {
  // A small screen, so it turns often.
  const int w = 200, h = 150;
  Session s;
  ASSERT_TRUE(s.StartProgram(kButton, GetParam(), w, h));
  std::vector<Sample> run = Track(s.dpy(), s.window(), 3000);
  ExpectBounce(run, &Sample::x, w, 50, "left");
  ExpectBounce(run, &Sample::y, h, 50, "top");
  EXPECT_TRUE(s.program().Running());
}

INSTANTIATE_TEST_SUITE_P(All, Motion, testing::Values(Wm::kNone, Wm::kOpenbox),
                         [](const auto& info) { return std::string(WmName(info.param)); });

}  // namespace
