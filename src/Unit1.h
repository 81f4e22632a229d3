#pragma once

#include "Classes.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Graphics.h"

class TForm1 : public TForm {
 public:  // published: the description names these
  TImage* Image1 = nullptr;
  TImage* Image2 = nullptr;
  TImage* Image3 = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* Timer2 = nullptr;
  TImage* Image4 = nullptr;
  void Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Image1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormCreate(TObject* Sender);
  void Timer2Timer(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void Image4Click(TObject* Sender);

 public:
  explicit TForm1(TComponent* Owner);
  const TPublished* Published() const override;
};

extern TForm1* Form1;

// Where the button goes next and where it turns back, in screen pixels.
extern int StepX, StepY, MaxLeft, MaxTop;
