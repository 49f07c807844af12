#include "AppRun.h"

#include <QApplication>

#include "MainDlg.h"

int Run() {
  CMainDlg dialog;
  if (!dialog.Create()) return 0;
  QObject::connect(
      &dialog, &CMainDlg::quitRequested, &dialog, [](int exitCode) { QCoreApplication::exit(exitCode); },
      Qt::QueuedConnection);
  dialog.show();
  return QApplication::exec();
}
