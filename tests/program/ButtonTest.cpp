/*
 * Plays scripted mouse input to the program and checks, on the backend's clock, what it shows and
 * exactly when it ends. One parameterized test runs a table of scenarios: it queues the steps,
 * stops just before the expected end to look at picture, motion and timer, then runs on to see the
 * end itself. A separate test shows that no move follows a press.
 */
#include <optional>

#include "Fixture.h"

namespace {

enum Where { OnIt, OffIt };

struct Step {
  std::int64_t time;
  backend::Event::Kind kind;
  backend::Button button;
  Where where;
};

// An empty endsAt means the program must still be running at 10 s. The card scenarios leave the
// last two fields unread.
struct Scenario {
  const char* name;
  bool about;
  std::vector<Step> steps;
  std::optional<std::int64_t> endsAt;
  bool pressed = false;  // the button shows pressed just before the end (or at 3 s)
  bool moving = false;   // and is still moving then
};

using K = backend::Event::Kind;
using B = backend::Button;

// The end follows the first release that counts, by a second for the button and at once for the
// card. The double click's first release is at 150, so it ends at 1150 and the release at 250
// delays nothing. Capture lost at 400 counts as a release: 1400, not 1600. For the button, a left
// release counts even off it, a middle one only on it, a right one not at all.
const Scenario kScenarios[] = {
    {"ordinary path",
     false,
     {{100, K::ButtonDown, B::Left, OnIt}, {300, K::ButtonUp, B::Left, OnIt}},
     1300},
    {"right press and release",
     false,
     {{100, K::ButtonDown, B::Right, OnIt}, {300, K::ButtonUp, B::Right, OnIt}},
     {},
     false,
     true},
    {"held down", false, {{100, K::ButtonDown, B::Left, OnIt}}, {}, true, false},
    {"left press, drag off, release",
     false,
     {{100, K::ButtonDown, B::Left, OnIt}, {300, K::ButtonUp, B::Left, OffIt}},
     1300},
    {"middle press, drag off, release",
     false,
     {{100, K::ButtonDown, B::Middle, OnIt}, {300, K::ButtonUp, B::Middle, OffIt}},
     {},
     true},
    {"middle press and release on it",
     false,
     {{100, K::ButtonDown, B::Middle, OnIt}, {300, K::ButtonUp, B::Middle, OnIt}},
     1300},
    {"release, press again and hold",
     false,
     {{100, K::ButtonDown, B::Left, OnIt},
      {300, K::ButtonUp, B::Left, OnIt},
      {800, K::ButtonDown, B::Left, OnIt}},
     1300,
     true},
    {"double click",
     false,
     {{100, K::ButtonDown, B::Left, OnIt},
      {150, K::ButtonUp, B::Left, OnIt},
      {200, K::ButtonDown, B::Left, OnIt},
      {250, K::ButtonUp, B::Left, OnIt}},
     1150},
    {"middle pressed elsewhere, released on the moving button",
     false,
     {{300, K::ButtonUp, B::Middle, OnIt}},
     1300,
     false,
     true},
    {"later presses and releases change nothing",
     false,
     {{100, K::ButtonDown, B::Left, OnIt},
      {300, K::ButtonUp, B::Left, OnIt},
      {500, K::ButtonDown, B::Middle, OnIt},
      {600, K::ButtonUp, B::Middle, OnIt},
      {900, K::ButtonDown, B::Left, OnIt},
      {1000, K::ButtonUp, B::Left, OnIt},
      {1100, K::ButtonDown, B::Right, OnIt}},
     1300},
    {"capture cancelled while held",
     false,
     {{100, K::ButtonDown, B::Left, OnIt},
      {400, K::CaptureLost, B::Left, OnIt},
      {600, K::ButtonUp, B::Left, OnIt}},
     1400},
    {"card: left click",
     true,
     {{100, K::ButtonDown, B::Left, OnIt}, {150, K::ButtonUp, B::Left, OnIt}},
     150},
    {"card: press moved off before release",
     true,
     {{100, K::ButtonDown, B::Left, OnIt}, {150, K::ButtonUp, B::Left, OffIt}},
     {}},
    {"card: right and middle clicks",
     true,
     {{100, K::ButtonDown, B::Right, OnIt},
      {150, K::ButtonUp, B::Right, OnIt},
      {200, K::ButtonDown, B::Middle, OnIt},
      {250, K::ButtonUp, B::Middle, OnIt}},
     {}},
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class Button : public Program, public ::testing::WithParamInterface<Scenario> {};

TEST_P(Button, BehavesAsTheStateTableSays) {
  const Scenario& s = GetParam();
  Start(s.about ? std::vector<std::string>{"-c"} : std::vector<std::string>{});
  if (!s.about) {
    Form1->SetLeft(100);  // away from the edges for the whole scenario
    Form1->SetTop(100);
  }
  for (const Step& step : s.steps) {
    headless::Input in{step.time, step.kind, step.button, 25, 25, kMainWindow};
    if (step.where == OffIt) in = {step.time, step.kind, step.button, 630, 5, 0};
    backend.script.push_back(in);
  }
  // A scenario ending at 1300 is examined at 1299, so together with the clock check below an end
  // too early or too late fails.
  std::int64_t check = s.endsAt ? *s.endsAt - 1 : 3000;
  RunUntil(check);
  ASSERT_FALSE(Application->Terminated()) << "ended before " << check;
  if (!s.about) {
    const TBitmap* expected = (s.pressed ? Form1->Image3 : Form1->Image2)->Picture()->Bitmap();
    EXPECT_TRUE(Shows(expected)) << (s.pressed ? "should show pressed" : "should show raised");
    // Ticks are 50 ms apart, so a button still moving has moved within the last 100 ms: at 1299
    // its last move was at 1250, later than 1199.
    bool moved = backend.moves.back().time > check - 100;
    EXPECT_EQ(moved, s.moving);
    EXPECT_EQ(Form1->Timer1->Interval(), s.moving ? 50u : 0u);
  }
  RunUntil(10000);
  if (s.endsAt) {
    EXPECT_TRUE(Application->Terminated());
    // RunUntil stops once the program terminates, which leaves the clock at the moment of the end.
    EXPECT_EQ(backend.clock, *s.endsAt);
  } else {
    EXPECT_FALSE(Application->Terminated());
  }
}

// GoogleTest takes only letters, digits and underscores in these names, and they must stay unique
// after the replacement.
INSTANTIATE_TEST_SUITE_P(Scenarios, Button, ::testing::ValuesIn(kScenarios), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

TEST_F(Program, ThePressStopsTheButtonForGood) {
  Start();
  Form1->SetLeft(100);
  Form1->SetTop(100);
  // The ticks at 50 and 100 bring left from 100 to 120 before this press; the release at 400 puts
  // the end at 1400, so 1399 is still inside the run.
  backend.script.push_back({120, K::ButtonDown, B::Left, 25, 25, kMainWindow});
  backend.script.push_back({400, K::ButtonUp, B::Left, 25, 25, kMainWindow});
  RunUntil(120);
  int left = Form1->Left(), top = Form1->Top();
  EXPECT_EQ(left, 120);
  std::size_t moves = backend.moves.size();
  RunUntil(1399);
  EXPECT_EQ(backend.moves.size(), moves);
  EXPECT_EQ(Window().left, left);
  EXPECT_EQ(Window().top, top);
}

}  // namespace
