/*
 * Works out the executable's directory and the settings file's full path once, in the constructor,
 * for derived dialogs to read.
 */
#include "PageTemplate.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "ExecutablePath.h"
#include "SettingsFile.h"

CPageTemplate::CPageTemplate(const char* fileName, const QString& directory) {
  std::string moduleDirectory;
  ExecutableDirectory(&moduleDirectory);
  m_szModulePath = QString::fromStdString(moduleDirectory);
  if (!directory.isEmpty()) {
    m_szIniFile = QDir(directory).filePath(QString::fromUtf8(fileName));
    return;
  }
  const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  m_szIniFile = QString::fromStdString(
      ChooseSettingsFile(moduleDirectory, fallback.toStdString(), fileName));
  // Only when the file goes to the fallback is that directory created, as it may not exist yet.
  if (QFileInfo(m_szIniFile).absolutePath() == QDir(fallback).absolutePath())
    QDir().mkpath(fallback);
}
