/*
 * Starts the program through the fixture and checks the state it settles in: the loaded form, its
 * pictures, the bouncing button's window, the about card, the choice between the two by argument,
 * and a screen too small for the button. The first test fills a form straight from the resource;
 * the others call Start() and then read the globals, such as Form1, and the window the headless
 * backend recorded. A test that loops calls SetUp() again before each Start(), and a screen size
 * is set ahead of Start(), which places the window.
 */
#include <chrono>
#include <set>
#include <thread>

#include "Fixture.h"

// The description as it stands before the creation handler rearranges it.
TEST_F(Program, DescriptionLoadsWithIdleTimersAndVisibleButtons) {
  TForm1 form(nullptr);
  std::span<const std::byte> data = FindResourceData("TFORM1");
  TReader(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), "TFORM1")
      .ReadRootComponent(form);
  EXPECT_EQ(form.Left(), 200);
  EXPECT_EQ(form.Top(), 107);
  EXPECT_EQ(form.Width(), 435);
  EXPECT_EQ(form.Height(), 300);
  EXPECT_EQ(form.Caption(), "Form1");
  EXPECT_EQ(form.Font()->Name, "ＭＳ Ｐゴシック");
  EXPECT_EQ(form.Font()->Height, -12);
  EXPECT_EQ(form.Icon()->Width(), 32);
  EXPECT_EQ(form.PixelsPerInch(), 96);
  EXPECT_EQ(form.TextHeight(), 12);
  // A timer can be enabled and still idle: with an interval of 0 it has no due time, so NextDue()
  // below comes back empty although both timers are on.
  for (TTimer* t : {form.Timer1, form.Timer2}) {
    EXPECT_TRUE(t->Enabled());
    EXPECT_EQ(t->Interval(), 0u);
  }
  EXPECT_FALSE(TTimer::NextDue()) << "no tick can come before the mode is chosen";
  for (TImage* i : {form.Image1, form.Image2, form.Image3}) EXPECT_TRUE(i->Visible());
  EXPECT_FALSE(form.Image4->Visible());
  EXPECT_EQ(form.Image3->Left(), 256);
  EXPECT_EQ(form.Image4->Width(), 250);
}

TEST_F(Program, PicturesAreTheButtonTwiceAndItsPressedFace) {
  Start();
  const TBitmap& up1 = *Form1->Image1->Picture()->Bitmap();
  const TBitmap& up2 = *Form1->Image2->Picture()->Bitmap();
  const TBitmap& down = *Form1->Image3->Picture()->Bitmap();
  ASSERT_EQ(up1.Width(), 50);
  ASSERT_EQ(up1.Height(), 50);
  EXPECT_EQ(up1, up2);
  ASSERT_EQ(down.Width(), 50);
  int edgeDiffs = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) {
      // Rows and columns 0 to 3 and 46 to 49 count as edge. The inner 42 by 42 pixels must match
      // exactly; of the 2500 - 1764 = 736 edge pixels more than 300 must differ.
      bool edge = x < 4 || y < 4 || x >= 46 || y >= 46;  // the outer line and the bevel
      if (!edge)
        ASSERT_EQ(up1.Pixel(x, y), down.Pixel(x, y)) << x << "," << y;
      else
        edgeDiffs += up1.Pixel(x, y) != down.Pixel(x, y);
    }
  EXPECT_GT(edgeDiffs, 300) << "the pressed button's edges are drawn the other way round";
  EXPECT_EQ(Form1->Image4->Picture()->Bitmap()->Width(), 250);
  EXPECT_EQ(Form1->Image4->Picture()->Bitmap()->Height(), 200);
}

TEST_F(Program, BouncingModeSetsUpTheButton) {
  std::set<std::pair<int, int>> places;
  for (int run = 0; run < 20; ++run) {
    SetUp();
    Start();
    const headless::Window& w = Window();
    ASSERT_GE(w.left, 0);
    // The start lies below MaxLeft and MaxTop, checked further down as 590 and 430, so 589 and 429
    // are the largest places allowed.
    ASSERT_LE(w.left, 589);
    ASSERT_GE(w.top, 0);
    ASSERT_LE(w.top, 429);
    places.insert({w.left, w.top});
    EXPECT_EQ(w.width, 50);
    EXPECT_EQ(w.height, 50);
    EXPECT_FALSE(w.border);
    EXPECT_TRUE(w.shown);
    EXPECT_EQ(MaxLeft, 590);
    EXPECT_EQ(MaxTop, 430);
    EXPECT_EQ(StepX, 10);
    EXPECT_EQ(StepY, 10);
    EXPECT_EQ(Form1->Timer1->Interval(), 50u);
    EXPECT_EQ(Form1->Timer2->Interval(), 0u);
    EXPECT_TRUE(Form1->Image1->Visible());
    EXPECT_FALSE(Form1->Image2->Visible() || Form1->Image3->Visible() || Form1->Image4->Visible());
    EXPECT_EQ(Form1->Image1->Left(), 0);
    EXPECT_EQ(Form1->Image1->Top(), 0);
    EXPECT_EQ(Form1->Image1->Width(), 50);
    EXPECT_EQ(Form1->Image1->Height(), 50);
    EXPECT_TRUE(Shows(Form1->Image2->Picture()->Bitmap()));
    EXPECT_EQ(backend.appTitle, "Pocklewit");
    EXPECT_EQ(backend.iconWidth, 32);
    EXPECT_EQ(backend.iconHeight, 32);
    EXPECT_EQ(w.caption, "Form1") << "the window's own caption; the task bar shows the title";
    EXPECT_TRUE(backend.moves.empty()) << "the window went on the screen at its final place";
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the place comes from the clock
  }
  // Two different places in twenty runs are enough, as chance may repeat some of them.
  EXPECT_GT(places.size(), 1u);
}

TEST_F(Program, AboutModeShowsTheCardAtItsDesignedPlace) {
  // The card's place must not depend on the screen. On the 300 by 200 one it runs past the right
  // edge, as 200 + 250 = 450, and is still not moved.
  for (backend::Size screen :
       {backend::Size{640, 480}, backend::Size{1920, 1080}, backend::Size{300, 200}}) {
    SetUp();
    backend.screen = screen;
    Start({"-c"});
    const headless::Window& w = Window();
    EXPECT_EQ(w.left, 200);
    EXPECT_EQ(w.top, 107);
    EXPECT_EQ(w.width, 250);
    EXPECT_EQ(w.height, 200);
    EXPECT_FALSE(w.border);
    EXPECT_TRUE(Shows(Form1->Image4->Picture()->Bitmap()));
    EXPECT_FALSE(TTimer::NextDue());
    EXPECT_TRUE(Form1->Image4->Visible());
    EXPECT_FALSE(Form1->Image1->Visible() || Form1->Image2->Visible() || Form1->Image3->Visible());
    // With no timer due, running on must neither end the program nor move the card.
    RunUntil(5000);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(w.left, 200);
  }
}

TEST_F(Program, FirstArgumentChoosesTheMode) {
  struct Case {
    std::vector<std::string> args;
    bool about;
  };
  // Only a first argument of exactly "-c" or "/c" gives the card. Capitals, a leading space or
  // anything appended give the button, and later arguments don't count.
  const Case cases[] = {
      {{}, false},          {{"-c"}, true},   {{"/c"}, true},  {{"-c", "x"}, true},
      {{"/c", "-c"}, true}, {{"-C"}, false},  {{"/C"}, false}, {{"/c:1234"}, false},
      {{"-config"}, false}, {{"/s"}, false},  {{"/p"}, false}, {{"x", "-c"}, false},
      {{""}, false},        {{" -c"}, false}, {{"c"}, false},
  };
  for (const Case& c : cases) {
    SetUp();
    Start(c.args);
    std::string args;
    for (const auto& a : c.args) args += "[" + a + "]";
    EXPECT_EQ(Window().width, c.about ? 250 : 50) << args;
    EXPECT_EQ(Form1->Image4->Visible(), c.about) << args;
  }
}

// The button leaves no room here: 50 - 50 = 0 across and 40 - 50 = -10 down. Both coordinates must
// still come out as 0.
TEST_F(Program, TinyScreenStillStarts) {
  backend.screen = {50, 40};
  Start();
  EXPECT_EQ(Window().left, 0);
  EXPECT_EQ(Window().top, 0);
  EXPECT_TRUE(Window().shown);
}
