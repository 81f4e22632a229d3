/*
 * Paints a picture at its own size and runs timers for a loop that polls them. A timer setter that
 * changes something ends in Update, which sets or clears the due time. The loop asks NextDue how
 * long it may wait, then calls TickDue, which fires at most one timer. The timers share one list,
 * joined on construction and left on destruction.
 */
#include "ExtCtrls.h"

#include <algorithm>
#include <vector>

#include "Backend.h"

namespace {

// Every timer in existence, in order of creation, for the loop to look through.
std::vector<TTimer*>& Timers() {
  // Made on first use, so that a timer built during static initialisation finds it.
  static std::vector<TTimer*> timers;
  return timers;
}

// The classes a form description may name.
const bool registered = [] {
  RegisterClass("TImage", [](TComponent* Owner) -> TComponent* { return new TImage(Owner); });
  RegisterClass("TTimer", [](TComponent* Owner) -> TComponent* { return new TTimer(Owner); });
  return true;
}();

}  // namespace

TImage::TImage(TComponent* Owner) : TControl(Owner) {
  SetBounds(0, 0, 105, 105);
  picture_.OnChange = [this] { Invalidate(); };
}

void TImage::Paint(TBitmap& Canvas, int X, int Y) {
  Canvas.Draw(X, Y, *picture_.Bitmap(), Width(), Height());
}

bool TImage::SetProperty(TReader& Reader, std::string_view Name, const TValue& Value) {
  if (Name != "Picture") return TControl::SetProperty(Reader, Name, Value);
  picture_.LoadFromResourceName(Value.AsString());
  return true;
}

TTimer::TTimer(TComponent* Owner) : TComponent(Owner) { Timers().push_back(this); }

TTimer::~TTimer() { std::erase(Timers(), this); }

void TTimer::SetEnabled(bool Value) {
  if (Value == enabled_) return;
  enabled_ = Value;
  Update();
}

void TTimer::SetInterval(unsigned Value) {
  if (Value == interval_) return;
  interval_ = Value;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  onTimer_ = std::move(Value);
  Update();
}

void TTimer::Update() {
  due_.reset();
  // A full period starts over. Without a handler the timer stays idle, so TickDue can call
  // onTimer_ unchecked.
  if (enabled_ && interval_ != 0 && onTimer_) due_ = backend::GetBackend().Now() + Period();
}

bool TTimer::SetProperty(TReader& Reader, std::string_view Name, const TValue& Value) {
  if (Name == "Enabled") {
    SetEnabled(Value.AsBoolean());
  } else if (Name == "Interval") {
    int interval = Value.AsInteger();
    // Checked before the cast, which would turn -1 into 4294967295 ms.
    if (interval < 0) throw Exception("the interval cannot be negative");
    SetInterval(static_cast<unsigned>(interval));
  } else if (Name == "OnTimer") {
    SetOnTimer(Reader.Handler<TNotifyEvent>(Value));
  } else {
    return TComponent::SetProperty(Reader, Name, Value);
  }
  return true;
}

std::optional<std::chrono::nanoseconds> TTimer::NextDue() {
  std::optional<std::chrono::nanoseconds> next;
  for (TTimer* t : Timers())
    if (t->due_ && (!next || *t->due_ < *next)) next = t->due_;
  return next;
}

void TTimer::TickDue(std::chrono::nanoseconds Now) {
  TTimer* first = nullptr;
  for (TTimer* t : Timers())
    if (t->due_ && *t->due_ <= Now && (!first || *t->due_ < *first->due_)) first = t;
  if (!first) return;
  // Due at 100 ms with a period of 50: at 120 the next is 150, on the beat; at 170 it is 220.
  std::chrono::nanoseconds next = *first->due_ + first->Period();
  first->due_ = next > Now ? next : Now + first->Period();
  // Called last, so that a handler that disables the timer or changes its interval has the final
  // word.
  first->onTimer_(first);
}
