// The program on a display over a slow link (150 ms each way, as a display over a network): it
// waits for the server at start only as often as the primary display's question needs (the
// connection's set-up, the extensions with the atoms, then the monitors with the compositing
// manager), and afterwards for nothing: a press stops the button as soon as the program has it,
// and a release ends the program one second after the program has it.
#include <cstdio>
#include <memory>

#include "DelayLink.h"
#include "Servers.h"

namespace {

using namespace support;

constexpr milliseconds kDelay{150};  // each way
constexpr milliseconds kTick{50};
constexpr int kMapWindow = 8, kConfigureWindow = 12, kButtonPress = 4;

class DelayedLink : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Start(640, 480, Wm::kNone));
    link = std::make_unique<DelayLink>(s.display(), kDelay);
    ASSERT_FALSE(link->display().empty()) << "no display number free for the link";
    started = Clock::now();
    program = Child(Command{.argv = ProgramCommand(), .display = link->display()});
    ASSERT_NE(s.Find(50, 50), 0u) << s.Missing();
    found = Clock::now();
  }

  Session s;
  std::unique_ptr<DelayLink> link;
  Child program;
  Clock::time_point started, found;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST_F(DelayedLink, StartsInThreeRoundTrips) {
  // Long enough for any wait after the map to have ended; bouncing meanwhile, the program never
  // pauses as long as the delay unless it waits.
  Sleep(static_cast<int>(4 * kDelay.count()));
  int waits = link->Waits(Clock::now());
  // The first tick: the first move sent after the first map.
  std::optional<Clock::time_point> mapped, moved;
  for (const DelayLink::Packet& p : link->Packets()) {
    if (p.request && p.code == kMapWindow && !mapped) mapped = p.at;
    if (p.request && p.code == kConfigureWindow && mapped && p.at > *mapped && !moved) moved = p.at;
  }
  ASSERT_TRUE(moved) << "no move sent after the map";
  std::printf(
      "start-up through the link: %d round trips; the window seen mapped after %.0f ms, "
      "the first move sent after %.0f ms\n",
      waits, Ms(found - started), Ms(*moved - started));
  EXPECT_EQ(waits, 3) << "the set-up, the extensions and atoms, the monitors";
  EXPECT_TRUE(program.Running());
}

TEST_F(DelayedLink, PressStopsItAndReleaseEndsItWithNoWait) {
  Sleep(static_cast<int>(4 * kDelay.count()));  // started up
  ASSERT_TRUE(s.WaitInside(60));
  // A click as quick as a user's: released before the program has even had the press.
  s.PressAtCentre(Button1);
  auto pressed = Clock::now();
  Sleep(static_cast<int>(kDelay.count()));
  auto released = Clock::now();
  s.Button(Button1, false);
  // Moves sent before the program had the press reach the server up to two delays after it.
  Sleep(static_cast<int>((pressed + 2 * kDelay + kTick - Clock::now()) / milliseconds(1)));
  Rect still = s.Place();
  bool moved = false;
  for (int i = 0; i < 10 && !moved; i++, Sleep(50)) {
    Rect now = s.Place();
    moved = now.x != still.x || now.y != still.y;
  }
  EXPECT_FALSE(moved) << "the button moved after the program had the press";
  std::optional<int> code = program.WaitExit(5000);
  auto ended = Clock::now();
  ASSERT_EQ(code, 0);
  // What the link saw: the moves that reached the server after the press, and those the program
  // sent once it had it (a tick under way as the press reached its socket may still send its
  // moves: the press is had once it has been there for longer than a tick's work).
  std::vector<DelayLink::Packet> packets = link->Packets();
  std::optional<Clock::time_point> had_press;
  int in_flight = 0, after = 0;
  for (const DelayLink::Packet& p : packets) {
    if (!p.request && p.code == kButtonPress && p.at > pressed && !had_press) had_press = p.at;
    if (!p.request || p.code != kConfigureWindow) continue;
    in_flight += p.at + kDelay > pressed;
    after += had_press && p.at > *had_press + milliseconds(10);
  }
  ASSERT_TRUE(had_press) << "the press never reached the program";
  std::printf(
      "through the link: release to exit %.0f ms; %d moves reached the server after the "
      "press, %d sent after the program had it\n",
      Ms(ended - released), in_flight, after);
  EXPECT_EQ(after, 0) << "moves sent after the program had the press";
  EXPECT_LE(Ms(ended - released), Ms(milliseconds(1000) + kDelay + kTick));
}

}  // namespace
