/*
 * Drives forms, timers, mouse input and error reports through a headless backend with a virtual
 * clock, so expected times are exact numbers. The fixture resets the backend and makes a new
 * Application; Create then builds the form from kDescription, Input queues events at absolute
 * times, and RunUntil handles them. The form's handlers append to log and ticks, which the tests
 * compare with the full expected sequence. The bitmap test and the death test at the end do
 * without the fixture and look at pixel sharing and at a form whose description is absent.
 */
#include <gtest/gtest.h>

#include <array>

#include "ExtCtrls.h"
#include "Forms.h"
#include "HeadlessBackend.h"

namespace {

using Kind = backend::Event::Kind;

// A form with two overlapping pictures, a timer, and handlers that log what reaches them.
class TTestForm : public TForm {
 public:
  // Set through the Field entries in Published when the description is read, so the names there
  // must match the object names in kDescription.
  TImage* Back = nullptr;
  TImage* Front = nullptr;
  TTimer* Tick = nullptr;
  std::vector<std::string> log;
  std::vector<std::int64_t> ticks;
  bool failCreate = false;
  std::int64_t tickCost = 0;  // how long a tick's work takes, in virtual milliseconds

  using TForm::TForm;
  // The table is built on the first call and shared by all instances. The handler names in
  // kDescription are looked up here, so a method left out of it cannot be bound.
  const TPublished* Published() const override {
    static const TPublished p = TPublished("TTestForm")
                                    .Field("Back", &TTestForm::Back)
                                    .Field("Front", &TTestForm::Front)
                                    .Field("Tick", &TTestForm::Tick)
                                    .Method("FormCreate", &TTestForm::FormCreate)
                                    .Method("MouseDown", &TTestForm::MouseDown)
                                    .Method("MouseUp", &TTestForm::MouseUp)
                                    .Method("Clicked", &TTestForm::Clicked)
                                    .Method("TickTimer", &TTestForm::TickTimer);
    return &p;
  }
  void FormCreate(TObject*) {
    // Logged before the throw, so the entry is there even when creation fails.
    log.push_back("create");
    if (Creating && Creating(this)) throw Exception("Out of system resources");
  }
  void MouseDown(TObject* s, TMouseButton b, TShiftState, int x, int y) { Log("down", s, b, x, y); }
  void MouseUp(TObject* s, TMouseButton b, TShiftState, int x, int y) { Log("up", s, b, x, y); }
  void Clicked(TObject* s) { log.push_back("click " + static_cast<TComponent*>(s)->Name()); }
  void TickTimer(TObject*) {
    // Records when the tick starts, then moves the clock on itself; this is how a slow handler is
    // played without real waiting.
    ticks.push_back(headless::GetBackend().clock);
    headless::GetBackend().clock += tickCost;
  }
  // Static because FormCreate runs inside CreateForm, before a test has an instance to set
  // anything on. SetUp clears it, so one test's hook does not reach the next.
  static inline std::function<bool(TTestForm*)> Creating;

 private:
  void Log(const char* what, TObject* s, TMouseButton b, int x, int y) {
    // Indexed by the value of the button, so the order has to follow TMouseButton.
    const char* names[] = {"left", "right", "middle"};
    log.push_back(std::string(what) + " " + static_cast<TComponent*>(s)->Name() + " " + names[b] +
                  " " + std::to_string(x) + "," + std::to_string(y));
  }
};

// Back covers the form; Front lies over its middle.
const char* const kDescription = R"(object TestForm: TTestForm
  Left = 100
  Top = 100
  Width = 100
  Height = 100
  Caption = 'Test'
  OnCreate = FormCreate
  object Back: TImage
    Width = 100
    Height = 100
    OnMouseDown = MouseDown
    OnMouseUp = MouseUp
    OnClick = Clicked
  end
  object Front: TImage
    Left = 25
    Top = 25
    Width = 50
    Height = 50
    OnMouseDown = MouseDown
    OnMouseUp = MouseUp
    OnClick = Clicked
  end
  object Tick: TTimer
    Interval = 0
    OnTimer = TickTimer
  end
end
)";

class Platform : public ::testing::Test {
 protected:
  headless::Backend& backend = headless::GetBackend();
  TTestForm* form = nullptr;

  void SetUp() override {
    // The backend is one object shared by the tests; without the reset, events and clock time of
    // an earlier test would carry over.
    backend.Reset();
    // Descriptions are looked up under the class name in capitals, so TTestForm needs this key.
    backend.resources["TTESTFORM"] = kDescription;
    backend.resources["MAINICON"] = "";
    // A new Application starts without the terminated state and main form that the previous test
    // left behind.
    delete Application;
    Application = new TApplication(nullptr);
    TTestForm::Creating = nullptr;
  }
  void Create() {
    // The title comes first because an error in FormCreate is already reported during CreateForm,
    // in a box that bears this title.
    Application->SetTitle("Tester");
    Application->CreateForm(form);
    form->Show();
  }
  // Handles events until the program ends or the clock reaches `until`.
  void RunUntil(std::int64_t until) {
    // Tests count on the clock standing at `until` afterwards: an interval of 100 set after
    // RunUntil(500) first ticks at 600.
    backend.horizon = until;
    while (!Application->Terminated() && backend.clock < until) Application->HandleMessage();
  }
  // Positions are on the screen. The form lies at 100,100 and Front at 25,25 within it, so 150,150
  // is 50,50 on Back and 25,25 on Front. Events are appended, so the tests add them in order of
  // time.
  void Input(std::int64_t t, Kind kind, backend::Button button, int x, int y) {
    backend.script.push_back({t, kind, button, x, y, 0});
  }
};

TEST_F(Platform, TimerIntervalRules) {
  Create();
  TTimer* t = form->Tick;
  ASSERT_TRUE(t->Enabled());
  RunUntil(500);
  EXPECT_TRUE(form->ticks.empty()) << "an interval of 0 is idle";

  t->SetInterval(100);  // at 500
  RunUntil(730);
  EXPECT_EQ(form->ticks, (std::vector<std::int64_t>{600, 700}));

  // Had the period started afresh at 730, the next tick would come at 830 instead of 800.
  t->SetInterval(100);  // the same interval: the period goes on
  RunUntil(850);
  EXPECT_EQ(form->ticks.back(), 800);

  t->SetInterval(40);  // a new interval: a fresh period from now (850)
  RunUntil(935);
  // The old period would have ticked at 900. It is dropped, and 850 + 40 gives 890, then 930.
  EXPECT_EQ(form->ticks, (std::vector<std::int64_t>{600, 700, 800, 890, 930}));

  t->SetEnabled(false);
  RunUntil(2000);
  EXPECT_EQ(form->ticks.size(), 5u);
}

TEST_F(Platform, LateTicksAreNotMadeUp) {
  Create();
  form->tickCost = 120;  // each tick's work overruns more than two periods
  form->Tick->SetInterval(50);
  RunUntil(500);
  // One tick as soon as the loop is free again, never a burst of the missed ones.
  ASSERT_GE(form->ticks.size(), 3u);
  // The first tick starts at 50 and works until 170, past the due times 100 and 150. A single tick
  // follows at 170, and its work in turn ends at 290.
  EXPECT_EQ(form->ticks[0], 50);
  EXPECT_EQ(form->ticks[1], 170);
  EXPECT_EQ(form->ticks[2], 290);
}

TEST_F(Platform, MouseGoesToTheTopmostVisibleControl) {
  Create();
  using B = backend::Button;
  Input(10, Kind::ButtonDown, B::Right, 150, 150);  // over Front
  // The right button takes no capture, so the release goes to whatever lies under the pointer, not
  // to Front where the press was.
  Input(20, Kind::ButtonUp, B::Right, 110, 110);    // over Back only
  RunUntil(30);
  form->Front->SetVisible(false);
  // The same point now reaches Back, at 50,50 in its own coordinates, since a hidden control is
  // passed over.
  Input(40, Kind::ButtonDown, B::Middle, 150, 150);
  Input(50, Kind::ButtonUp, B::Middle, 150, 150);
  RunUntil(60);
  EXPECT_EQ(form->log,
            (std::vector<std::string>{"create", "down Front right 25,25", "up Back right 10,10",
                                      "down Back middle 50,50", "up Back middle 50,50"}));
}

TEST_F(Platform, LeftPressCapturesAndClicksOnlyOverTheControl) {
  Create();
  using B = backend::Button;
  Input(10, Kind::ButtonDown, B::Left, 150, 150);
  Input(20, Kind::ButtonUp, B::Left, 160, 140);  // still over Front: a click, then the release
  Input(30, Kind::ButtonDown, B::Left, 150, 150);
  // Under capture, positions stay relative to Front's corner at 125,125 on the screen, even
  // outside it: 400,300 becomes 275,175, and 110,110 below becomes -15,-15.
  Input(40, Kind::ButtonUp, B::Left, 400, 300);  // off the window: the release, no click
  Input(50, Kind::ButtonDown, B::Left, 150, 150);
  Input(60, Kind::ButtonUp, B::Left, 110, 110);  // over Back: still Front's release, no click
  Input(70, Kind::ButtonDown, B::Middle, 150, 150);
  // Without capture a release off the window reaches no control, so the log ends with the press.
  Input(80, Kind::ButtonUp, B::Middle, 400, 300);  // the middle button does not capture
  RunUntil(100);
  EXPECT_EQ(form->log,
            (std::vector<std::string>{"create", "down Front left 25,25", "click Front",
                                      "up Front left 35,15", "down Front left 25,25",
                                      "up Front left 275,175", "down Front left 25,25",
                                      "up Front left -15,-15", "down Front middle 25,25"}));
}

TEST_F(Platform, CaptureLostReleasesTheLeftButton) {
  Create();
  using B = backend::Button;
  Input(10, Kind::ButtonDown, B::Left, 150, 150);
  // Losing capture stands in for the release: Front gets its up at 0,0 and no click. The real
  // release later is an ordinary one for the control under the pointer, again without a click.
  Input(20, Kind::CaptureLost, B::Left, 0, 0);
  Input(30, Kind::ButtonUp, B::Left, 150, 150);  // the user lets go later: nobody has capture
  RunUntil(40);
  EXPECT_EQ(form->log, (std::vector<std::string>{"create", "down Front left 25,25",
                                                 "up Front left 0,0", "up Front left 25,25"}));
}

TEST_F(Platform, ErrorReportAddsAFullStop) {
  Create();
  Application->ShowException(Exception("Out of system resources"));
  // The full stop is added whatever the message ends with, so this one gets two.
  Application->ShowException(Exception("Access denied."));
  ASSERT_EQ(backend.boxes.size(), 2u);
  EXPECT_EQ(backend.boxes[0].caption, "Tester");
  EXPECT_EQ(backend.boxes[0].text, "Out of system resources.");
  EXPECT_EQ(backend.boxes[1].text, "Access denied..");
}

TEST_F(Platform, ErrorInAHandlerIsReportedAndTheProgramGoesOn) {
  TTestForm::Creating = [](TTestForm*) { return true; };
  Create();
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].caption, "Tester");
  EXPECT_EQ(backend.boxes[0].text, "Out of system resources.");
  // The exception stops at the report: the form is still the main form and its window is shown.
  EXPECT_EQ(Application->MainForm(), form);
  EXPECT_TRUE(backend.windows.at(0).shown);

  // A failure in a mouse handler with the left button held: the box lets the button go first.
  form->Front->OnMouseDown = [](TObject*, TMouseButton, TShiftState, int, int) {
    throw Exception("Cannot focus a disabled window");
  };
  Input(10, Kind::ButtonDown, backend::Button::Left, 150, 150);
  RunUntil(20);
  ASSERT_EQ(backend.boxes.size(), 2u);
  // The press took capture before the handler threw. Opening the box gives it up, and Front gets
  // the same release at 0,0 as when capture is lost.
  EXPECT_EQ(form->log.back(), "up Front left 0,0");
  EXPECT_FALSE(backend.capture);
}

TEST_F(Platform, CloseRequestEndsTheProgram) {
  Create();
  Input(10, Kind::CloseRequest, backend::Button::Left, 150, 150);
  RunUntil(1000);
  EXPECT_TRUE(Application->Terminated());
  // The loop would otherwise have run on to 1000; a clock of 10 shows that it stopped at the
  // request itself.
  EXPECT_EQ(backend.clock, 10);
}

TEST(Bitmap, CopiesShareTheirPixelsUntilOneIsDrawnOn) {
  // Colours go in as 0xRRGGBB and are stored with a full alpha byte on top, hence the two
  // notations.
  const std::uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, grey = 0xFF808080u;
  TBitmap redSquare, blueDot;
  redSquare.SetSize(2, 2, 0xFF0000);
  blueDot.SetSize(1, 1, 0x0000FF);

  TBitmap copy = redSquare;
  // Equal addresses prove that nothing was copied, which equal contents would not.
  EXPECT_EQ(copy.Pixels().data(), redSquare.Pixels().data());
  // Pixels are stored row by row, so 1,1 in a picture two wide is index 1 * 2 + 1 = 3.
  copy.Draw(1, 1, blueDot, 1, 1);
  EXPECT_EQ(copy.Pixels(), (std::vector<std::uint32_t>{red, red, red, blue}));
  EXPECT_EQ(redSquare.Pixels(), std::vector<std::uint32_t>(4, red));

  // A canvas drawn over whole takes the picture's pixels; what is drawn on either afterwards
  // stays on that one.
  TBitmap canvas;
  canvas.SetSize(2, 2, 0x808080);
  canvas.Draw(0, 0, redSquare, 2, 2);
  EXPECT_EQ(canvas.Pixels().data(), redSquare.Pixels().data());
  canvas.Draw(0, 0, blueDot, 1, 1);
  EXPECT_EQ(canvas.Pixels(), (std::vector<std::uint32_t>{blue, red, red, red}));
  EXPECT_EQ(redSquare.Pixels(), std::vector<std::uint32_t>(4, red));
  TBitmap kept;
  kept.SetSize(2, 2, 0x808080);
  kept.Draw(0, 0, redSquare, 2, 2);
  // This time the source is drawn on, not the canvas: sharing has to end whichever side changes
  // first.
  redSquare.Draw(1, 0, blueDot, 1, 1);
  EXPECT_EQ(kept.Pixels(), std::vector<std::uint32_t>(4, red));
  EXPECT_EQ(redSquare.Pixels(), (std::vector<std::uint32_t>{red, blue, red, red}));

  // Drawn over only in part, or from a picture of another size, the canvas keeps its own.
  for (auto [x, y, w, h] : {std::array{1, 0, 2, 2}, {0, 0, 1, 2}, {-1, 0, 3, 3}}) {
    // In turn the picture is shifted right by one, one column wide, and stretched to 3 x 3 from
    // -1. The last covers the whole canvas but still cannot share, as its size differs from the
    // source's.
    TBitmap part;
    part.SetSize(2, 2, 0x808080);
    part.Draw(x, y, kept, w, h);
    // Addresses are compared because the stretched case ends up all red, just like its source.
    EXPECT_NE(part.Pixels().data(), kept.Pixels().data());
    EXPECT_EQ(kept.Pixels(), std::vector<std::uint32_t>(4, red));
    EXPECT_NE(part.Pixels(), std::vector<std::uint32_t>(4, grey)) << x << "," << y;
  }
}

TEST(PlatformDeathTest, MissingDescriptionEndsWithExitCode1) {
  class TNoForm : public TForm {
   public:
    using TForm::TForm;
    const TPublished* Published() const override {
      static const TPublished p("TNoForm");
      return &p;
    }
  };
  TNoForm* noForm = nullptr;
  // The call runs in a child process, so its exit does not end the test run. The expected text is
  // a regular expression, hence the escaped brackets and stops.
  EXPECT_EXIT(Application->CreateForm(noForm), ::testing::ExitedWithCode(1),
              "\\[Application Error\\] Resource TNOFORM not found\\.");
}

}  // namespace
