/*
 * Starts the application, creates the form into Form1 and runs it.
 */
#include "Forms.h"
#include "Unit1.h"

int main() {
  Application->Initialize();
  Application->SetTitle("Pocklewit");
  Application->CreateForm(Form1);
  Application->Run();
  return 0;
}
