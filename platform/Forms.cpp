#include "Forms.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Backend.h"
#include "ExtCtrls.h"

namespace {
backend::Backend& System() { return backend::GetBackend(); }
backend::PixelView View(const TBitmap& b) { return {b.Width(), b.Height(), b.Pixels().data()}; }
backend::PixelView View(const TIcon& i) { return {i.Width(), i.Height(), i.Pixels().data()}; }
}  // namespace

TApplication* Application = new TApplication(nullptr);
TScreen* Screen = new TScreen(nullptr);

// ---- TForm ----

TForm::TForm(TComponent* Owner) : TWinControl(Owner) {}

std::string TForm::ClassName() const {
  const TPublished* published = Published();
  return published ? published->ClassName() : "TForm";
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  borderStyle_ = Value;
  if (handle_) System().SetBorder(*handle_, Value != bsNone);
}

void TForm::BoundsChanged() {
  if (handle_) System().SetBounds(*handle_, Left(), Top(), Width(), Height());
}

void TForm::Show() {
  if (!handle_)
    handle_ =
        System().CreateWindow(Left(), Top(), Width(), Height(), borderStyle_ != bsNone, caption_);
  UpdateWindow();
  System().Show(*handle_);
}

void TForm::Close() {
  if (Application->MainForm() == this) Application->Terminate();
}

bool TForm::SetProperty(TReader& Reader, std::string_view Name, const TValue& Value) {
  if (Name == "Caption")
    SetCaption(Value.AsString());
  else if (Name == "Icon")
    icon_.LoadFromResourceName(Value.AsString());
  else if (Name == "OnCreate")
    OnCreate = Reader.Handler<TNotifyEvent>(Value);
  else if (Name == "PixelsPerInch")
    pixelsPerInch_ = Value.AsInteger();
  else if (Name == "TextHeight")
    textHeight_ = Value.AsInteger();
  else if (!font_.SetProperty(Name, Value))
    return TWinControl::SetProperty(Reader, Name, Value);
  return true;
}

void TForm::CaptureChanged(bool Captured) {
  if (handle_) System().SetCapture(*handle_, Captured);
}

void TForm::ReadDescription() {
  std::string name = ClassName();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::span<const std::byte> data = FindResourceData(name);
  TReader(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), name)
      .ReadRootComponent(*this);
}

void TForm::UpdateWindow() {
  if (!handle_ || !dirty_) return;
  dirty_ = false;
  PaintControls(picture_);
  System().SetPixels(*handle_, View(picture_));
}

void TForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (const std::exception& e) {
    Application->ShowException(e);
  }
}

// ---- TApplication ----

void TApplication::Initialize() {
  try {
    icon_.LoadFromResourceName("MAINICON");
  } catch (const std::exception& e) {
    Fail(e);
  }
  System().SetAppIcon(View(icon_));
}

void TApplication::SetTitle(const std::string& Value) {
  title_ = Value;
  System().SetAppTitle(Value);
}

void TApplication::FormConstructed(TForm* Form) {
  try {
    Form->ReadDescription();
  } catch (const std::exception& e) {
    Fail(e);
  }
  Form->DoCreate();
  if (!mainForm_) mainForm_ = Form;
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  while (!terminated_) HandleMessage();
}

void TApplication::HandleMessage() {
  for (TComponent* c : Components())
    if (auto* form = dynamic_cast<TForm*>(c)) form->UpdateWindow();
  std::optional<backend::Event> event = System().Wait(TTimer::NextDue());
  try {
    if (event)
      Dispatch(*event);
    else
      TTimer::TickDue(System().Now());
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void TApplication::Dispatch(const backend::Event& Event) {
  for (TComponent* c : Components()) {
    auto* form = dynamic_cast<TForm*>(c);
    if (!form || form->handle_ != Event.window) continue;
    if (Event.kind == backend::Event::Kind::CloseRequest)
      form->Close();
    else
      form->MouseInput(Event);
    return;
  }
}

void TApplication::ShowException(const std::exception& E) {
  // The box takes the mouse away: a button held down on a control is let go first.
  for (TComponent* c : Components()) {
    if (auto* form = dynamic_cast<TForm*>(c)) {
      try {
        form->CancelCapture({});
      } catch (const std::exception& e) {
        ShowException(e);
      }
    }
  }
  System().MessageBox(title_, std::string(E.what()) + ".");
}

// A failure that leaves the program without its main window: the application-error box, then
// the end of the process.
void TApplication::Fail(const std::exception& E) {
  std::string text = std::string(E.what()) + ".";
  std::fprintf(stderr, "%s\n", text.c_str());
  System().MessageBox("Application Error", text);
  std::exit(1);
}

// ---- TScreen ----

int TScreen::Width() const { return System().ScreenSize().width; }
int TScreen::Height() const { return System().ScreenSize().height; }
