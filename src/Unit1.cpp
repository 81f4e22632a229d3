/*
 * Moves a small borderless window across the screen in diagonal steps until it is clicked.
 * FormCreate places it and starts Timer1, whose ticks move it and turn it at the edges. A press
 * stops Timer1 and swaps the picture; the release swaps it again and starts Timer2, which closes
 * the form a second later. With -c or /c the form shows Image4 instead and closes when that is
 * clicked.
 */
#include "Unit1.h"

#include "System.h"

// FormCreate works through this pointer, so it must be set before that handler runs.
TForm1* Form1;

int StepX, StepY, MaxLeft, MaxTop;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

const TPublished* TForm1::Published() const {
  static const TPublished published = TPublished("TForm1")
                                          .Field("Image1", &TForm1::Image1)
                                          .Field("Image2", &TForm1::Image2)
                                          .Field("Image3", &TForm1::Image3)
                                          .Field("Timer1", &TForm1::Timer1)
                                          .Field("Timer2", &TForm1::Timer2)
                                          .Field("Image4", &TForm1::Image4)
                                          .Method("Image1MouseDown", &TForm1::Image1MouseDown)
                                          .Method("Image1MouseUp", &TForm1::Image1MouseUp)
                                          .Method("FormCreate", &TForm1::FormCreate)
                                          .Method("Timer2Timer", &TForm1::Timer2Timer)
                                          .Method("Timer1Timer", &TForm1::Timer1Timer)
                                          .Method("Image4Click", &TForm1::Image4Click);
  return &published;
}

void TForm1::Image1MouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button == mbRight) return;
  Timer1->SetInterval(0);
  Image1->Picture()->SetBitmap(Image3->Picture()->Bitmap());
}

void TForm1::Image1MouseUp(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button == mbRight) return;
  Image1->Picture()->SetBitmap(Image2->Picture()->Bitmap());
  Timer2->SetInterval(1000);
}

void TForm1::FormCreate(TObject*) {
  if (ParamStr(1) == "-c" || ParamStr(1) == "/c") {
    Image1->SetVisible(false);
    Image2->SetVisible(false);
    Image3->SetVisible(false);
    Image4->SetVisible(true);
    Form1->SetBorderStyle(bsNone);
    Form1->SetWidth(250);
    Form1->SetHeight(200);
    Image4->SetLeft(0);
    Image4->SetTop(0);
    Image4->SetWidth(250);
    Image4->SetHeight(200);
    return;
  }
  Randomize();
  Image1->SetVisible(true);
  Image2->SetVisible(false);
  Image3->SetVisible(false);
  Image4->SetVisible(false);
  Form1->SetBorderStyle(bsNone);
  Form1->SetWidth(50);
  Form1->SetHeight(50);
  // On a screen 643 wide, Random(593) gives 0 to 592, so the start lies left of MaxLeft, 593.
  int left = Random(Screen->Width() - 50);
  int top = Random(Screen->Height() - 50);
  Form1->SetTop(top);
  Form1->SetLeft(left);
  Image1->SetLeft(0);
  Image1->SetTop(0);
  Image1->SetWidth(50);
  Image1->SetHeight(50);
  MaxLeft = Screen->Width() - 50;
  MaxTop = Screen->Height() - 50;
  StepX = 10;
  StepY = 10;
  Timer1->SetInterval(50);
}

void TForm1::Timer2Timer(TObject*) {
  // An interval of 0 stops the timer, so the close is asked for once.
  Timer2->SetInterval(0);
  Form1->Close();
}

void TForm1::Timer1Timer(TObject*) {
  // The move comes before the turn, so the window may pass an edge by up to 9 pixels: with MaxLeft
  // 593, 592 goes to 602, StepX becomes -10 and the next tick returns to 592.
  Form1->SetLeft(Form1->Left() + StepX);
  Form1->SetTop(Form1->Top() + StepY);
  if (Form1->Left() >= MaxLeft) StepX = -10;
  if (Form1->Left() <= 0) StepX = 10;
  if (Form1->Top() <= 0) StepY = 10;
  if (Form1->Top() >= MaxTop) StepY = -10;
}

void TForm1::Image4Click(TObject*) { Form1->Close(); }
