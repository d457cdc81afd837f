// The program block: the locale's format settings, the application object, the one main window
// and the event loop. No command-line argument is read.
#include <QApplication>

#include "app/window/fm_form_main.h"
#include "rtl/FormatSettings.h"

int main(int argc, char** argv) {
  rtl::InitPlatformFormatSettingsFromUserLocale();
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Quorvex"));
  int result = 0;
  {
    TfmMain window;
    window.show();
    result = QApplication::exec();
  }
  return result;
}
