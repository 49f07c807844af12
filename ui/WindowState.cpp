/*
 * Keeps keyed values in an INI file named after the settings file.
 */
#include "WindowState.h"

#include <QDir>
#include <QFileInfo>

CWindowState::CWindowState(const QString& settingsFile)
    : m_file(FileFor(settingsFile), QSettings::IniFormat) {}

bool CWindowState::Flag(const QString& key) const {
  const QVariant value = Value(key);
  // An INI file hands values back as text, so a stored true is the string "true" in the next run.
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  const QString text = value.toString().trimmed().toLower();
  return text == QLatin1String("true") || text == QLatin1String("1");
}

// zarnel.ini -> zarnel-window.ini in the same directory.
QString CWindowState::FileFor(const QString& settingsFile) {
  const QFileInfo info(settingsFile);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral("-window.ini"));
}
