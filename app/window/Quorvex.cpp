// The program block: start-up, the one main window and the event loop.
#include <QApplication>
#include <QMainWindow>

#include "rtl/FormatSettings.h"

int main(int argc, char** argv) {
  rtl::InitPlatformFormatSettingsFromUserLocale();
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Quorvex (3.8.7)"));
  window.show();
  return application.exec();
}
