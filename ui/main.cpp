#include <QApplication>
#include <QLocale>

#include "AppRun.h"
#include "DescriptorLimit.h"
#include "Translation.h"

int main(int argc, char** argv) {
  // As many descriptors as the system lets this process have: MaxClients
  // is checked against them.
  RaiseDescriptorLimit();
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zarnel"));
  CTranslation translation;
  translation.Apply(QLocale::system());
  // Only the main dialog's close ends the program: closing an engine
  // report while the dialog is hidden must not.
  QApplication::setQuitOnLastWindowClosed(false);
  return Run();
}
