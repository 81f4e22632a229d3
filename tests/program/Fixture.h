// Runs the real program, built from its real description, on the headless backend.
#pragma once

#include <gtest/gtest.h>

#include "HeadlessBackend.h"
#include "Unit1.h"

class Program : public ::testing::Test {
 protected:
  using Kind = backend::Event::Kind;
  using Button = backend::Button;
  headless::Backend& os = headless::Instance();

  void SetUp() override {
    os.Reset();
    delete Application;
    Application = new TApplication(nullptr);
    Form1 = nullptr;
  }

  // The program's entry up to its event loop, which RunUntil then runs.
  void Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "pocklewit");
    os.arguments = args;
    Application->Initialize();
    Application->SetTitle("Pocklewit");
    Application->CreateForm(Form1);
    Application->MainForm()->Show();
  }
  // The entry exactly as main() runs it, event loop and all, after the input already scripted;
  // a close request at `closeAt` ends it if nothing has before.
  void RunMain(std::vector<std::string> args, std::int64_t closeAt = 5000) {
    Arrange(std::move(args), closeAt);
    Main();
  }
  void Arrange(std::vector<std::string> args, std::int64_t closeAt) {
    args.insert(args.begin(), "pocklewit");
    os.arguments = args;
    os.script.push_back({closeAt, Kind::CloseRequest, Button::Left, 0, 0, 0});
  }
  void Main() {
    Application->Initialize();
    Application->SetTitle("Pocklewit");
    Application->CreateForm(Form1);
    Application->Run();
  }
  // Handles events until the program ends or the clock reaches `until`.
  void RunUntil(std::int64_t until) {
    os.horizon = until;
    while (!Application->Terminated() && os.clock < until) Application->HandleMessage();
  }
  const headless::Window& Window() const { return os.windows.at(0); }
  bool Shows(const TBitmap* picture) const {
    return Window().pixels == picture->Pixels() && Window().pixelWidth == picture->Width();
  }
};
