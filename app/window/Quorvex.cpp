// The program block: the locale's format settings, the application object, the one main window
// and the event loop. No command-line argument is read.
#include <QApplication>

#include "app/window/fm_form_main.h"
#include "parsing/ParsedTransaction.h"
#include "parsing/QIFParser.h"
#include "rtl/FormatSettings.h"

int main(int argc, char** argv) {
  rtl::InitPlatformFormatSettingsFromUserLocale();
  // The QIF target list is built once at start, so its positions are known from then on.
  AddQIFTargets(nullptr);
  QApplication application(argc, argv);
  int result = 0;
  {
    TfmMain window;
    window.show();
    result = QApplication::exec();
  }
  // The statement model's accounts and securities live for the whole run; free them last.
  ResetStatementModel();
  return result;
}
