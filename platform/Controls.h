// Controls: place, size and visibility inside a parent, and the mouse rules.
#pragma once

#include <vector>

#include "Classes.h"
#include "Graphics.h"

class TWinControl;

class TControl : public TComponent {
 public:
  using TComponent::TComponent;
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int Value) { SetBounds(Value, top_, width_, height_); }
  void SetTop(int Value) { SetBounds(left_, Value, width_, height_); }
  void SetWidth(int Value) { SetBounds(left_, top_, Value, height_); }
  void SetHeight(int Value) { SetBounds(left_, top_, width_, Value); }
  void SetBounds(int Left, int Top, int Width, int Height);

  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* Value);

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnClick;

  // Asks for the window that shows this control to be repainted before the loop waits again.
  virtual void Invalidate();
  // Draws the control with its top-left corner at X, Y of `Canvas`.
  virtual void Paint(TBitmap& /*Canvas*/, int /*X*/, int /*Y*/) {}

 protected:
  friend class TWinControl;
  bool SetProperty(TReader& Reader, std::string_view Name, const TValue& Value) override;
  void SetParentComponent(TComponent* Parent) override;
  // Called after every change of place or size.
  virtual void BoundsChanged() {}
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  void Click();

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  TWinControl* parent_ = nullptr;
};

// A control that holds others and routes the mouse to them.
class TWinControl : public TControl {
 public:
  using TControl::TControl;
  ~TWinControl() override;

  // The visible child under X, Y (this control's coordinates), the topmost one first.
  TControl* ControlAtPos(int X, int Y) const;

 protected:
  friend class TControl;
  // Mouse input from the system, in this control's coordinates: a button went down, or up (a
  // release may lie outside the control while a control holds the capture).
  void MousePress(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseRelease(TMouseButton Button, TShiftState Shift, int X, int Y);
  // Ends a left-button capture as if the button had been let go: the system took the mouse away,
  // or a box is about to.
  void CancelCapture(TShiftState Shift);
  // Paints the background and every visible child.
  void PaintControls(TBitmap& Canvas) const;
  // Keeps the system's capture in step with the platform's.
  virtual void CaptureChanged(bool /*Captured*/) {}

 private:
  std::vector<TControl*> controls_;
  TControl* capture_ = nullptr;
  TColor color_ = clBtnFace;
};
