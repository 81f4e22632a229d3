// The mouse on the program: a press stops the button and shows it pressed, and the release on it
// ends the program a second later; other buttons change nothing; on the card only a left click
// ends it, at once.
#include <thread>

#include "Modes.h"
#include "Servers.h"

namespace {

using namespace support;

// Whether the window stands where it stood `ms` ago. A moving window covers 10 px a tick, so
// give a busy machine (Wine may stall for a tick or two) several ticks to show it moves.
bool StillFor(Session& s, int ms) {
  Rect a = s.Place();
  Sleep(ms);
  Rect b = s.Place();
  return a.x == b.x && a.y == b.y;
}

struct Press {
  const char* name;
  unsigned button;
  bool drag_off;  // release away from the window
  bool ends;
  Wm wm = Wm::kNone;
};

void PrintTo(const Press& p, std::ostream* os) { *os << p.name; }

class MousePress : public testing::TestWithParam<Press> {};

TEST_P(MousePress, StopsShowsPressedAndEndsASecondAfterRelease) {
  const Press& p = GetParam();
  Session s;
  ASSERT_TRUE(s.StartProgram(kButton, p.wm));
  ASSERT_TRUE(s.WaitInside(30));
  s.PressAtCentre(p.button);
  Sleep(100);  // a move already on its way may still land
  EXPECT_TRUE(StillFor(s, 300)) << "still moving while pressed";
  EXPECT_TRUE(s.Shows(LoadBmp("ButtonDown.bmp")));

  Rect r = s.Place();
  if (p.drag_off) s.MoveTo(r.x > 150 ? r.x - 80 : r.x + 130, r.y + 25);
  s.Button(p.button, false);
  auto released = Clock::now();
  Sleep(50);
  if (p.ends) {
    EXPECT_TRUE(s.Shows(LoadBmp("ButtonUp.bmp")));
    std::this_thread::sleep_until(released + milliseconds(800));
    EXPECT_TRUE(s.program().Running()) << "ended before a second had passed";
    std::this_thread::sleep_until(released + milliseconds(1500));
    EXPECT_EQ(s.program().Poll(), 0) << "not ended 1.5 s after the release";
  } else {
    EXPECT_TRUE(s.Shows(LoadBmp("ButtonDown.bmp")));
    std::this_thread::sleep_until(released + milliseconds(1500));
    EXPECT_TRUE(s.program().Running());
    EXPECT_TRUE(StillFor(s, 200));
    Rect now = s.Place();
    EXPECT_EQ(now.x, r.x);
    EXPECT_EQ(now.y, r.y);
    EXPECT_TRUE(s.Shows(LoadBmp("ButtonDown.bmp")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, MousePress,
    testing::Values(Press{"LeftClick", Button1, false, true},
                    Press{"LeftDragOff", Button1, true, true},
                    Press{"MiddleClick", Button2, false, true},
                    Press{"MiddleDragOff", Button2, true, false},
                    Press{"LeftDragOffOpenbox", Button1, true, true, Wm::kOpenbox},
                    Press{"MiddleDragOffOpenbox", Button2, true, false, Wm::kOpenbox}),
    [](const auto& info) { return std::string(info.param.name); });

class IgnoredButton : public testing::TestWithParam<unsigned> {};

TEST_P(IgnoredButton, ChangesNothing) {
  Session s;
  ASSERT_TRUE(s.StartProgram(kButton));
  ASSERT_TRUE(s.WaitInside(60));
  Picture up = LoadBmp("ButtonUp.bmp");
  s.PressAtCentre(GetParam());
  EXPECT_FALSE(StillFor(s, 400)) << "stopped while the button was down";
  EXPECT_TRUE(s.Shows(up));
  s.Button(GetParam(), false);
  EXPECT_FALSE(StillFor(s, 400)) << "stopped after the release";
  EXPECT_TRUE(s.Shows(up));
  Sleep(1000);
  EXPECT_TRUE(s.program().Running());
  EXPECT_FALSE(StillFor(s, 400));
}

INSTANTIATE_TEST_SUITE_P(All, IgnoredButton, testing::Values(3u, 4u, 5u, 6u, 7u),
                         [](const auto& info) {
                           return info.param == 3 ? std::string("Right")
                                                  : "Wheel" + std::to_string(info.param);
                         });

struct CardPress {
  const char* name;
  unsigned button;
  bool move_off;  // moved off the card before the release
  bool ends;
  Wm wm = Wm::kNone;
};

void PrintTo(const CardPress& p, std::ostream* os) { *os << p.name; }

class CardClick : public testing::TestWithParam<CardPress> {};

TEST_P(CardClick, OnlyALeftClickEndsItAtOnce) {
  const CardPress& p = GetParam();
  Session s;
  ASSERT_TRUE(s.StartProgram(kCard, p.wm));
  s.MoveTo(200 + 125, 107 + 100);
  s.Button(p.button, true);
  Sleep(100);
  EXPECT_TRUE(s.program().Running()) << "ended on the press";
  if (p.move_off) s.MoveTo(100, 50);
  s.Button(p.button, false);
  if (p.ends) {
    EXPECT_EQ(s.program().WaitExit(500), 0);
  } else {
    Sleep(700);
    EXPECT_TRUE(s.program().Running());
    EXPECT_TRUE(s.Shows(LoadBmp("AboutCard.bmp")));
  }
}

INSTANTIATE_TEST_SUITE_P(All, CardClick,
                         testing::Values(CardPress{"Left", Button1, false, true},
                                         CardPress{"LeftMovedOff", Button1, true, false},
                                         CardPress{"Middle", Button2, false, false},
                                         CardPress{"Right", Button3, false, false},
                                         CardPress{"LeftOpenbox", Button1, false, true,
                                                   Wm::kOpenbox}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
