// Runs the real program, built from its real description, on the headless backend.
#pragma once

#include <gtest/gtest.h>

#include "HeadlessBackend.h"
#include "Unit1.h"

// Form1's window, which scripted input aims at.
using backend::kMainWindow;

// The program's entry itself: main() of src/main.cpp, compiled into the tests under this name
// (tests/CMakeLists.txt).
int ProgramMain();

class Program : public ::testing::Test {
 protected:
  using Kind = backend::Event::Kind;
  using Button = backend::Button;
  headless::Backend& backend = headless::GetBackend();

  void SetUp() override {
    backend.Reset();
    delete Application;
    Application = new TApplication(nullptr);
    Form1 = nullptr;
  }

  // The program's entry up to the first wait of its event loop, the main window shown; RunUntil
  // then runs the loop on.
  void Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "pocklewit");
    backend.arguments = args;
    backend.pause = true;
    try {
      ProgramMain();
      ADD_FAILURE() << "the program ended before its loop waited";
    } catch (const headless::Paused&) {
    }
  }
  // The entry exactly as main() runs it, event loop and all, after the input already scripted;
  // a close request at `closeAt` ends it if nothing has before.
  void RunMain(std::vector<std::string> args, std::int64_t closeAt = 5000) {
    Arrange(std::move(args), closeAt);
    Main();
  }
  void Arrange(std::vector<std::string> args, std::int64_t closeAt) {
    args.insert(args.begin(), "pocklewit");
    backend.arguments = args;
    backend.script.push_back({closeAt, Kind::CloseRequest, Button::Left, 0, 0, kMainWindow});
  }
  void Main() { ProgramMain(); }
  // Handles events until the program ends or the clock reaches `until`.
  void RunUntil(std::int64_t until) {
    backend.horizon = until;
    while (!Application->Terminated() && backend.clock < until) Application->HandleMessage();
  }
  const headless::Window& Window() const { return backend.windows.at(0); }
  bool Shows(const TBitmap* picture) const {
    return Window().pixels == picture->Pixels() && Window().pixelWidth == picture->Width();
  }
};
