#include "Forms.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "Backend.h"
#include "ExtCtrls.h"

using backend::GetBackend;

namespace {
// Every form in existence, in order of creation, for the loop to paint and route events to.
std::vector<TForm*>& Forms() {
  static std::vector<TForm*> forms;
  return forms;
}
backend::PixelView View(const TBitmap& b) { return {b.Width(), b.Height(), b.Pixels().data()}; }
backend::PixelView View(const TIcon& i) { return {i.Width(), i.Height(), i.Pixels().data()}; }

// What a report says of a failure: its message, or for memory that could not be had, the words
// a user knows.
const char* MessageOf(const std::exception& E) {
  return dynamic_cast<const std::bad_alloc*>(&E) ? "Out of memory" : E.what();
}

// Made before the program's entry: without them there is nothing to report with but stderr.
template <class T>
T* Make() {
  try {
    return new T(nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s.\n", MessageOf(e));
    std::exit(1);
  }
}

}  // namespace

TApplication* Application = Make<TApplication>();
TScreen* Screen = Make<TScreen>();

// ---- TForm ----

TForm::TForm(TComponent* Owner) : TWinControl(Owner) { Forms().push_back(this); }

TForm::~TForm() { std::erase(Forms(), this); }

std::string TForm::ClassName() const {
  const TPublished* published = Published();
  return published ? published->ClassName() : "TForm";
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  borderStyle_ = Value;
  if (handle_) GetBackend().SetBorder(handle_, Value != bsNone);
}

void TForm::BoundsChanged() {
  if (handle_) GetBackend().SetBounds(handle_, Left(), Top(), Width(), Height());
}

void TForm::Show() {
  if (!handle_)
    handle_ = GetBackend().CreateWindow(Left(), Top(), Width(), Height(), borderStyle_ != bsNone,
                                        caption_);
  UpdateWindow();
  GetBackend().Show(handle_);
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
  if (handle_) GetBackend().SetCapture(handle_, Captured);
}

void TForm::ReadDescription() {
  std::string name = ClassName();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::span<const std::byte> data = FindResourceData(name);
  TReader(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), name)
      .ReadRootComponent(*this);
}

// A picture that could not be made or sent stays due.
void TForm::UpdateWindow() {
  if (!handle_ || !dirty_) return;
  PaintControls(picture_);
  GetBackend().SetPixels(handle_, View(picture_));
  dirty_ = false;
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
    GetBackend().SetAppIcon(View(icon_));
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void TApplication::SetTitle(const std::string& Value) {
  try {
    title_ = Value;
    GetBackend().SetAppTitle(Value);
  } catch (const std::exception& e) {
    if (!mainForm_) Fail(e);
    throw;
  }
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
  try {
    mainForm_->Show();
  } catch (const std::exception& e) {
    Fail(e);
  }
  while (!terminated_) HandleMessage();
}

void TApplication::HandleMessage() {
  // A picture that cannot be sent is reported and tried again straight after the events that
  // came meanwhile, so that the window can still be closed; reported once, not at every try.
  bool unpainted = false;
  for (TForm* form : Forms()) {
    try {
      form->UpdateWindow();
      form->unpaintedReported_ = false;
    } catch (const std::exception& e) {
      if (!std::exchange(form->unpaintedReported_, true)) ShowException(e);
      unpainted = true;
    }
  }
  try {
    std::optional<backend::Event> event =
        GetBackend().Wait(unpainted ? GetBackend().Now() : TTimer::NextDue());
    if (event)
      Dispatch(*event);
    else
      TTimer::TickDue(GetBackend().Now());
  } catch (const backend::Refused& e) {
    // Known only now, as if Show or SetPixels had failed: the main window that could not be made
    // ends the program; a picture that could not be made stays due.
    for (TForm* form : Forms()) {
      if (form->handle_ != e.window) continue;
      if (!e.picture && form == mainForm_) Fail(e);
      form->dirty_ = true;
    }
    ShowException(e);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

// The system's terms become the platform's here, once: the bits of the shift state are the
// platform's own (Backend.h).
static_assert(backend::kShift == 1 << ssShift && backend::kAlt == 1 << ssAlt &&
              backend::kCtrl == 1 << ssCtrl && backend::kLeftHeld == 1 << ssLeft &&
              backend::kRightHeld == 1 << ssRight && backend::kMiddleHeld == 1 << ssMiddle);

void TApplication::Dispatch(const backend::Event& Event) {
  using Kind = backend::Event::Kind;
  for (TForm* form : Forms()) {
    if (form->handle_ != Event.window) continue;
    TMouseButton button = Event.button == backend::Button::Left     ? mbLeft
                          : Event.button == backend::Button::Middle ? mbMiddle
                                                                    : mbRight;
    TShiftState shift(Event.shift);
    switch (Event.kind) {
      case Kind::ButtonDown:
        form->MousePress(button, shift, Event.x, Event.y);
        break;
      case Kind::ButtonUp:
        form->MouseRelease(button, shift, Event.x, Event.y);
        break;
      case Kind::CaptureLost:
        form->CancelCapture(shift);
        break;
      case Kind::CloseRequest:
        form->Close();
        break;
    }
    return;
  }
}

void TApplication::ShowException(const std::exception& E) noexcept {
  // The box takes the mouse away: a button held down on a control is let go first.
  for (TForm* form : Forms()) {
    try {
      form->CancelCapture({});
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
  const char* message = MessageOf(E);
  try {
    GetBackend().MessageBox(title_, std::string(message) + ".");
  } catch (const std::exception&) {
    std::fprintf(stderr, "%s.\n", message);  // as if the box had been dismissed
  }
}

// A failure that leaves the program without its main window: the application-error box, then
// the end of the process.
void TApplication::Fail(const std::exception& E) noexcept {
  const char* message = MessageOf(E);
  std::fprintf(stderr, "%s.\n", message);
  try {
    GetBackend().MessageBox("Application Error", std::string(message) + ".");
  } catch (const std::exception&) {
    // Its text is on stderr already.
  }
  std::exit(1);
}

// ---- TScreen ----

int TScreen::Width() const { return GetBackend().ScreenSize().width; }
int TScreen::Height() const { return GetBackend().ScreenSize().height; }
