#pragma once
// The dialog base that knows where the settings file lives: beside the
// executable, or in the user's configuration directory when the
// executable's directory cannot be written.
#include <QDialog>
#include <QString>

#include <string>

class CPageTemplate : public QDialog {
 protected:
  // `directory` empty: the place described above; otherwise the file lies there.
  CPageTemplate(const char* fileName, const QString& directory);

  std::string IniFile() const { return m_szIniFile.toStdString(); }

  QString m_szIniFile;     // full path of the settings file
  QString m_szModulePath;  // the executable's directory
};
