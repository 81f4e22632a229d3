#include "Controls.h"

#include <algorithm>

TControl::~TControl() { SetParent(nullptr); }

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
  if (Left == left_ && Top == top_ && Width == width_ && Height == height_) return;
  bool resized = Width != width_ || Height != height_;
  left_ = Left;
  top_ = Top;
  width_ = Width;
  height_ = Height;
  // A control's move changes its parent's picture; a window's own picture changes only with
  // its size.
  if (parent_ ? visible_ : resized) Invalidate();
  BoundsChanged();
}

void TControl::SetVisible(bool Value) {
  if (Value == visible_) return;
  visible_ = Value;
  if (parent_) parent_->Invalidate();
}

void TControl::SetParent(TWinControl* Value) {
  if (Value == parent_) return;
  if (parent_) {
    if (parent_->capture_ == this) parent_->capture_ = nullptr;
    std::erase(parent_->controls_, this);
    parent_->Invalidate();
  }
  parent_ = Value;
  if (parent_) {
    parent_->controls_.push_back(this);
    Invalidate();
  }
}

void TControl::Invalidate() {
  if (parent_) parent_->Invalidate();
}

void TControl::SetParentComponent(TComponent* Parent) {
  SetParent(dynamic_cast<TWinControl*>(Parent));
}

bool TControl::SetProperty(TReader& Reader, std::string_view Name, const TValue& Value) {
  if (Name == "Left")
    SetLeft(Value.AsInteger());
  else if (Name == "Top")
    SetTop(Value.AsInteger());
  else if (Name == "Width")
    SetWidth(Value.AsInteger());
  else if (Name == "Height")
    SetHeight(Value.AsInteger());
  else if (Name == "Visible")
    SetVisible(Value.AsBoolean());
  else if (Name == "OnMouseDown")
    OnMouseDown = Reader.Handler<TMouseEvent>(Value);
  else if (Name == "OnMouseUp")
    OnMouseUp = Reader.Handler<TMouseEvent>(Value);
  else if (Name == "OnClick")
    OnClick = Reader.Handler<TNotifyEvent>(Value);
  else
    return TComponent::SetProperty(Reader, Name, Value);
  return true;
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

TWinControl::~TWinControl() {
  // The children go with the owner, later; they must not reach back to this control.
  for (TControl* c : controls_) c->parent_ = nullptr;
}

TControl* TWinControl::ControlAtPos(int X, int Y) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible() && X >= c->Left() && X < c->Left() + c->Width() && Y >= c->Top() &&
        Y < c->Top() + c->Height())
      return c;
  }
  return nullptr;
}

// A left press captures the mouse until the left release, which then reaches the pressed
// control wherever the pointer is, after a click if the pointer is still over it. Every other
// press and release goes to the control under the pointer, and to nobody outside the window.
void TWinControl::MousePress(TMouseButton Button, TShiftState Shift, int X, int Y) {
  bool inside = X >= 0 && X < Width() && Y >= 0 && Y < Height();
  TControl* c = inside ? ControlAtPos(X, Y) : nullptr;
  if (!c) return;
  if (Button == mbLeft) {
    capture_ = c;
    CaptureChanged(true);
  }
  c->MouseDown(Button, Shift, X - c->Left(), Y - c->Top());
}

void TWinControl::MouseRelease(TMouseButton Button, TShiftState Shift, int X, int Y) {
  bool inside = X >= 0 && X < Width() && Y >= 0 && Y < Height();
  if (Button == mbLeft && capture_) {
    TControl* c = capture_;
    capture_ = nullptr;
    CaptureChanged(false);
    if (inside && ControlAtPos(X, Y) == c) c->Click();
    // The click may have taken the control away.
    if (std::find(controls_.begin(), controls_.end(), c) != controls_.end())
      c->MouseUp(Button, Shift, X - c->Left(), Y - c->Top());
    return;
  }
  if (TControl* c = inside ? ControlAtPos(X, Y) : nullptr)
    c->MouseUp(Button, Shift, X - c->Left(), Y - c->Top());
}

void TWinControl::CancelCapture(TShiftState Shift) {
  if (!capture_) return;
  TControl* c = capture_;
  capture_ = nullptr;
  CaptureChanged(false);
  c->MouseUp(mbLeft, Shift, 0, 0);
}

void TWinControl::PaintControls(TBitmap& Canvas) const {
  Canvas.SetSize(Width(), Height(), color_);
  for (TControl* c : controls_)
    if (c->Visible()) c->Paint(Canvas, c->Left(), c->Top());
}
