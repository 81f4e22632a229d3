/*
 * Checks the button's path tick by tick: where it turns, in what order its two axes move, and that
 * neither drifts over an hour. The tests place the form before the first tick, run the clock
 * forward, and compare either the form's position or the backend's record of moves. They rely on
 * the motion starting rightwards and downwards.
 */
#include <set>

#include "Fixture.h"

namespace {

class Motion : public Program {
 protected:
  // Starts the button at a chosen place and returns its place after each of `ticks` ticks.
  std::vector<std::pair<int, int>> Bounce(int left, int top, int ticks) {
    Start();
    Form1->SetLeft(left);
    Form1->SetTop(top);
    std::vector<std::pair<int, int>> places;
    std::int64_t start = backend.clock;
    for (int i = 1; i <= ticks; ++i) {
      // Each target is counted from the start, so every stop falls on a tick, whose move is
      // already in the place read next.
      RunUntil(start + 50 * i);
      places.push_back({Form1->Left(), Form1->Top()});
    }
    return places;
  }
};

}  // namespace

TEST_F(Motion, TurnsOnTheTickAfterPassingAnEdge) {
  auto places = Bounce(583, 200, 122);
  std::vector<int> expected = {593};  // at or past MaxLeft (590): the turn
  // The edge is tested before the next step, so the button overshoots to 593 and to -7 before it
  // turns. The places number 1 + 60 + 60 + 1 = 122, one for each tick.
  for (int left = 583; left >= -7; left -= 10) expected.push_back(left);
  for (int left = 3; left <= 593; left += 10) expected.push_back(left);
  expected.push_back(583);
  ASSERT_EQ(expected.size(), places.size());
  for (std::size_t i = 0; i < places.size(); ++i)
    ASSERT_EQ(places[i].first, expected[i]) << "tick " << i + 1;
  EXPECT_EQ(places[0].second, 210);
}

TEST_F(Motion, EachTickMovesLeftThenTopEvery50ms) {
  Bounce(100, 100, 3);
  // The placings, then two moves a tick. A placing where the random start already stood moves
  // nothing, so there may be fewer than two.
  ASSERT_GE(backend.moves.size(), 6u);
  // Three ticks make six moves; the assertion above keeps this unsigned subtraction from wrapping.
  const std::size_t placings = backend.moves.size() - 6;
  ASSERT_LE(placings, 2u);
  for (std::size_t i = 0; i < placings; ++i) EXPECT_LT(backend.moves[i].time, 50);
  for (int tick = 0; tick < 3; ++tick) {
    const headless::Move& h = backend.moves[placings + 2 * tick];
    const headless::Move& v = backend.moves[placings + 2 * tick + 1];
    EXPECT_EQ(h.time, 50 * (tick + 1));
    EXPECT_EQ(v.time, h.time);
    EXPECT_EQ(h.left, 110 + 10 * tick);
    EXPECT_EQ(h.top, 100 + 10 * tick) << "the top moves second";
    EXPECT_EQ(v.top, 110 + 10 * tick);
  }
  EXPECT_EQ(Window().pictures, 1) << "a move needs no new picture";
}

TEST_F(Motion, MultiplesOfTenTurnExactlyAtTheEdges) {
  // A round trip takes 118 ticks across and 86 down, so 400 ticks reach all four edges.
  auto places = Bounce(300, 200, 400);
  int minLeft = 1000, maxLeft = -1000, minTop = 1000, maxTop = -1000;
  for (auto [l, t] : places) {
    minLeft = std::min(minLeft, l);
    maxLeft = std::max(maxLeft, l);
    minTop = std::min(minTop, t);
    maxTop = std::max(maxTop, t);
  }
  EXPECT_EQ(minLeft, 0);
  EXPECT_EQ(maxLeft, 590);
  EXPECT_EQ(minTop, 0);
  EXPECT_EQ(maxTop, 430);
}

TEST_F(Motion, BothAxesTurnInACorner) {
  auto places = Bounce(580, 420, 3);
  EXPECT_EQ(places[0], std::make_pair(590, 430));
  EXPECT_EQ(places[1], std::make_pair(580, 420));
  EXPECT_EQ(places[2], std::make_pair(570, 410));
}

TEST_F(Motion, TurningPointsHoldForAnHour) {
  Start();
  Form1->SetLeft(583);
  Form1->SetTop(7);
  // Counting from after the placings makes each pair below one tick: the left move, then the top
  // move.
  std::size_t first = backend.moves.size();
  RunUntil(60 * 60 * 1000);
  std::set<int> lefts, tops;
  int ticks = 0;
  for (std::size_t i = first; i < backend.moves.size(); i += 2) {
    lefts.insert(backend.moves[i].left);
    tops.insert(backend.moves[i + 1].top);
    ++ticks;
  }
  EXPECT_EQ(ticks, 72000);
  EXPECT_EQ(*lefts.begin(), -7);
  EXPECT_EQ(*lefts.rbegin(), 593);
  EXPECT_EQ(*tops.begin(), -3);
  EXPECT_EQ(*tops.rbegin(), 437);
  // In C++ the remainder of a negative number is negative: -7 % 10 is -7, and adding 10 gives the
  // 3 that 583 has.
  for (int l : lefts) EXPECT_EQ((l % 10 + 10) % 10, 3);
  for (int t : tops) EXPECT_EQ((t % 10 + 10) % 10, 7);
}
