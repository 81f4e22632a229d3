// The picture control and the timer.
#pragma once

#include <chrono>
#include <optional>

#include "Controls.h"
#include "Graphics.h"

// Shows a picture at its top-left corner: not stretched, not centred, not sized to it.
class TImage : public TControl {
 public:
  explicit TImage(TComponent* Owner);
  std::string ClassName() const override { return "TImage"; }

  TPicture* Picture() { return &picture_; }
  void Paint(TBitmap& Canvas, int X, int Y) override;

 protected:
  bool SetProperty(TReader& Reader, std::string_view Name, const TValue& Value) override;

 private:
  TPicture picture_;
};

// Calls OnTimer every Interval milliseconds while enabled; an interval of 0 is idle.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* Owner);
  ~TTimer() override;
  std::string ClassName() const override { return "TTimer"; }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  unsigned Interval() const { return interval_; }
  // A new interval stops the timer and, unless it is 0, starts a fresh period from now;
  // the interval it already has changes nothing.
  void SetInterval(unsigned Value);
  void SetOnTimer(TNotifyEvent Value);

  // For the event loop: when the next running timer is due, and its tick. A tick that comes
  // late is not made up, and no timer ever has more than one tick waiting.
  static std::optional<std::chrono::nanoseconds> NextDue();
  static void TickDue(std::chrono::nanoseconds Now);

 protected:
  bool SetProperty(TReader& Reader, std::string_view Name, const TValue& Value) override;

 private:
  void Update();
  std::chrono::nanoseconds Period() const { return std::chrono::milliseconds(interval_); }
  bool enabled_ = true;
  unsigned interval_ = 1000;
  TNotifyEvent onTimer_;
  std::optional<std::chrono::nanoseconds> due_;  // set while running
};
