#pragma once
// One program per settings file: the first start listens on a local socket
// named after the file (a hash of its canonical path, in the user's runtime
// directory, so any path works and other users' instances are apart); a
// later start with the same file asks it to raise its window and ends.
// A socket left by a crashed instance answers nobody and is replaced.
// Each object on one thread (the program's: the UI thread).
#include <QLocalServer>
#include <QObject>
#include <QString>

class CSingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    FIRST,     // this process is the one (listening, or alone without a socket)
    RAISED,    // the one there is raised its window
    SILENT,    // one holds the socket but did not answer
  };

  explicit CSingleInstance(const QString& settingsFile);

  static QString ServerName(const QString& settingsFile);

  // Blocks until the one there answers (a few seconds at most).
  Claim TryClaim();
  bool Listening() const { return m_server.isListening(); }

 signals:
  // A later start asked for the window.
  void raiseRequested();

 private:
  void OnConnection();

  QString m_name;
  QLocalServer m_server;
};
