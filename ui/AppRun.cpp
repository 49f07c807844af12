/*
 * Claims the settings file before Create(), so a second start on the same file ends without
 * building its window. The claim object then stays alive through the event loop and passes later
 * raise requests to the dialog.
 */
#include "AppRun.h"

#include <QApplication>

#include <cstdio>

#include "MainDlg.h"
#include "SingleInstance.h"

int Run() {
  CMainDlg dialog;
  CSingleInstance instance(dialog.SettingsFile());
  switch (instance.TryClaim()) {
    case CSingleInstance::Claim::RAISED:
      return 0;
    case CSingleInstance::Claim::SILENT:
      std::fprintf(stderr, "zarnel: another instance uses %s but does not answer\n",
                   qPrintable(dialog.SettingsFile()));
      return 1;
    case CSingleInstance::Claim::FIRST:
      break;
  }
  if (!dialog.Create()) return 0;
  QObject::connect(&instance, &CSingleInstance::raiseRequested, &dialog, &CMainDlg::Raise);
  // Queued, so the exit runs inside exec(); called directly before the loop starts, exit() would
  // have no effect.
  QObject::connect(
      &dialog, &CMainDlg::quitRequested, &dialog, [](int exitCode) { QCoreApplication::exit(exitCode); },
      Qt::QueuedConnection);
  dialog.show();
  return QApplication::exec();
}
