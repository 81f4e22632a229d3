// The program when the system fails it: while its window is first made and shown, inside the
// event loop, and when even the error box cannot be shown.
#include <gmock/gmock.h>

#include <new>
#include <stdexcept>

#include "Fixture.h"

namespace {

// Throws `what` from the next call named `call`, once.
std::function<void(std::string_view)> FailOnce(std::string call, std::function<void()> what) {
  auto done = std::make_shared<bool>(false);
  return [=](std::string_view name) {
    if (name != call || *done) return;
    *done = true;
    what();
  };
}

void OutOfMemory() { throw std::bad_alloc(); }

}  // namespace

TEST_F(Program, FailureWhileTheWindowIsFirstMadeEndsWithTheApplicationErrorBox) {
  struct Case {
    const char* call;
    std::function<void()> what;
    const char* text;
  };
  const Case cases[] = {
      {"SetAppIcon", OutOfMemory, "Out of memory."},
      {"SetAppTitle", OutOfMemory, "Out of memory."},
      {"CreateWindow", [] { throw std::runtime_error("Cannot create window Form1"); },
       "Cannot create window Form1."},
      {"SetPixels", OutOfMemory, "Out of memory."},
      {"Show", [] { throw std::runtime_error("Cannot show window Form1"); },
       "Cannot show window Form1."},
  };
  for (const Case& c : cases) {
    for (bool about : {false, true}) {
      SetUp();
      backend.failing = FailOnce(c.call, c.what);
      EXPECT_EXIT(RunMain(about ? std::vector<std::string>{"-c"} : std::vector<std::string>{}),
                  testing::ExitedWithCode(1),
                  testing::HasSubstr(std::string("[Application Error] ") + c.text))
          << c.call << (about ? " -c" : "");
    }
  }
  // No box to be had: the text alone, on stderr.
  SetUp();
  backend.failing = [](std::string_view call) {
    if (call == "CreateWindow" || call == "MessageBox") throw std::bad_alloc();
  };
  EXPECT_EXIT(RunMain({}), testing::ExitedWithCode(1), testing::StrEq("Out of memory.\n"));
}

// A middle press stops the button and shows it pressed; the failure comes in the loop before or
// after it. Reported, the program carries on: the pressed picture reaches the window at the next
// turn of the loop, and the window stays where it stopped.
TEST_F(Program, FailureInTheLoopIsReportedAndTheProgramGoesOn) {
  struct Case {
    const char* call;
    std::function<void()> what;
    const char* text;
    bool boxFails;
  };
  const Case cases[] = {
      {"SetPixels", OutOfMemory, "Out of memory.", false},
      {"Wait", [] { throw std::runtime_error("Connection to the display lost"); },
       "Connection to the display lost.", false},
      {"SetPixels", OutOfMemory, "Out of memory.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.boxFails ? ", no box" : ""));
    SetUp();
    Start();
    auto fail = FailOnce(c.call, c.what);
    backend.failing = [&](std::string_view call) {
      if (call == "MessageBox" && c.boxFails) throw std::bad_alloc();
      fail(call);
    };
    backend.script.push_back({100, Kind::ButtonDown, Button::Middle, 25, 25, kMainWindow});
    testing::internal::CaptureStderr();
    RunUntil(600);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.boxFails) {
      EXPECT_TRUE(backend.boxes.empty());
      EXPECT_EQ(err, std::string(c.text) + "\n");
    } else {
      ASSERT_EQ(backend.boxes.size(), 1u);
      EXPECT_EQ(backend.boxes[0].caption, "Pocklewit");
      EXPECT_EQ(backend.boxes[0].text, c.text);
    }
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(Shows(Form1->Image3->Picture()->Bitmap()));
    EXPECT_EQ(Form1->Timer1->Interval(), 0u);
    int left = Window().left;
    RunUntil(1200);
    EXPECT_EQ(Window().left, left);
  }
}

// A picture that can never be sent: each turn of the loop reports it, and the input goes on
// between the reports, so the window can still be closed.
TEST_F(Program, WindowThatCannotBeRepaintedCanStillBeClosed) {
  Start();
  backend.failing = [](std::string_view call) {
    if (call == "SetPixels") throw std::bad_alloc();
  };
  backend.script.push_back({100, Kind::ButtonDown, Button::Middle, 25, 25, kMainWindow});
  backend.script.push_back({100, Kind::CloseRequest, Button::Left, 25, 25, kMainWindow});
  backend.horizon = 1000;
  for (int turn = 0; turn < 1000 && !Application->Terminated(); ++turn)
    Application->HandleMessage();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(backend.clock, 100);
  ASSERT_FALSE(backend.boxes.empty());
  for (const headless::Box& b : backend.boxes) EXPECT_EQ(b.text, "Out of memory.");
}
