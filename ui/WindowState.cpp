#include "WindowState.h"

#include <QDir>
#include <QFileInfo>

CWindowState::CWindowState(const QString& settingsFile)
    : m_file(FileFor(settingsFile), QSettings::IniFormat) {}

// zarnel.ini -> zarnel-window.ini in the same directory.
QString CWindowState::FileFor(const QString& settingsFile) {
  const QFileInfo info(settingsFile);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral("-window.ini"));
}
