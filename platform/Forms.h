// Forms, the application with its event loop and error reports, and the screen.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "Controls.h"
#include "Graphics.h"

namespace backend {
struct Event;
}

enum TFormBorderStyle { bsNone, bsSizeable };

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* Owner);
  ~TForm() override;
  std::string ClassName() const override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value) { caption_ = Value; }
  void SetBorderStyle(TFormBorderStyle Value);
  TIcon* Icon() { return &icon_; }
  // Kept as the description gives them, and used by nothing: no control draws text, and nothing
  // is scaled by the density the form was designed at.
  TFont* Font() { return &font_; }
  int PixelsPerInch() const { return pixelsPerInch_; }
  int TextHeight() const { return textHeight_; }
  TNotifyEvent OnCreate;

  void Invalidate() override { dirty_ = true; }
  // Puts the window on the screen, activated, at its place and size.
  void Show();
  // Closing the main form ends the application.
  void Close();

 protected:
  bool SetProperty(TReader& Reader, std::string_view Name, const TValue& Value) override;
  void CaptureChanged(bool Captured) override;
  // The window follows at once.
  void BoundsChanged() override;

 private:
  friend class TApplication;
  // Builds the form from the description named after its class, as a resource.
  void ReadDescription();
  // Sends the window's new picture to the system if anything changed since the last time.
  void UpdateWindow();
  void DoCreate();

  std::string caption_;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TIcon icon_;
  TFont font_;
  int pixelsPerInch_ = 96;
  int textHeight_ = 13;
  int handle_ = 0;  // the system's window once shown (from 1), 0 before
  bool dirty_ = true;
  bool unpaintedReported_ = false;  // a picture that could not be sent, reported already
  TBitmap picture_;
};

class TApplication : public TComponent {
 public:
  using TComponent::TComponent;
  std::string ClassName() const override { return "TApplication"; }

  // The platform's own set-up: the application icon.
  void Initialize();
  void SetTitle(const std::string& Value);
  TForm* MainForm() const { return mainForm_; }

  // Creates a form of class T: stores it in Reference before it is constructed, builds it
  // from its description, then runs its OnCreate handler. The first form becomes the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    try {
      void* memory = ::operator new(sizeof(T));
      Reference = static_cast<T*>(memory);
      new (memory) T(this);
    } catch (const std::exception& e) {
      Fail(e);
    }
    FormConstructed(Reference);
  }

  // Shows the main form and handles events until told to terminate.
  void Run();
  // Waits for the next event or timer tick and handles it.
  void HandleMessage();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // The default error report: a box captioned with the title, the message with a full stop.
  // Where no box can be shown, the text goes to stderr instead.
  void ShowException(const std::exception& E) noexcept;

 private:
  void FormConstructed(TForm* Form);
  void Dispatch(const backend::Event& Event);
  [[noreturn]] void Fail(const std::exception& E) noexcept;

  std::string title_;
  TIcon icon_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

// The primary display.
class TScreen : public TComponent {
 public:
  using TComponent::TComponent;
  std::string ClassName() const override { return "TScreen"; }
  int Width() const;
  int Height() const;
};

extern TApplication* Application;
extern TScreen* Screen;
