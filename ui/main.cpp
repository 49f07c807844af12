#include <QApplication>

#include "AppRun.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zarnel"));
  // Only the main dialog's close ends the program: closing an engine
  // report while the dialog is hidden must not.
  QApplication::setQuitOnLastWindowClosed(false);
  return Run();
}
