#pragma once
// What the windows remember of themselves between runs (their places and
// sizes, the live view's columns and span, the answers of "Don't ask
// again"), in a file of its own beside the settings file: zarnel.ini keeps
// the relay's settings only. A missing, empty or corrupt file reads as
// nothing remembered; each reader checks what it gets. UI thread only.
#include <QSettings>
#include <QString>
#include <QVariant>

class CWindowState {
 public:
  // The state of the windows that use `settingsFile`.
  explicit CWindowState(const QString& settingsFile);

  static QString FileFor(const QString& settingsFile);
  QString FileName() const { return m_file.fileName(); }

  // `key` as "Window/Item"; an invalid QVariant when none is kept.
  QVariant Value(const QString& key) const { return m_file.value(key); }
  // A kept yes (true, "true", "1"); anything else, or nothing, is no.
  bool Flag(const QString& key) const;
  void SetValue(const QString& key, const QVariant& value) { m_file.setValue(key, value); }
  // Writes what was set (it is written on destruction too).
  void Save() { m_file.sync(); }

 private:
  QSettings m_file;
};
