#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

constexpr char REQUEST[] = "raise\n";
constexpr char ANSWER[] = "raised\n";
constexpr int CONNECT_MS = 1000;
// A busy first instance answers once its loop runs again.
constexpr int ANSWER_MS = 5000;
constexpr int LOCK_MS = 5000;
constexpr int HASH_CHARS = 24;  // of the 64 hex digits: short enough for a socket path

// The same file by whatever path it is named, before it exists too.
QString CanonicalPath(const QString& file) {
  const QFileInfo info(file);
  const QString canonical = info.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  const QString directory = QFileInfo(info.absolutePath()).canonicalFilePath();
  return QDir(directory.isEmpty() ? info.absolutePath() : directory).filePath(info.fileName());
}

}  // namespace

CSingleInstance::CSingleInstance(const QString& settingsFile) : m_name(ServerName(settingsFile)) {
  connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
}

QString CSingleInstance::ServerName(const QString& settingsFile) {
  const QByteArray hash =
      QCryptographicHash::hash(CanonicalPath(settingsFile).toUtf8(), QCryptographicHash::Sha256).toHex();
  const QString name = QStringLiteral("zarnel-") + QString::fromLatin1(hash.left(HASH_CHARS));
  // The runtime directory is the user's own (mode 0700).
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

CSingleInstance::Claim CSingleInstance::TryClaim() {
  // Two starts at once must not both find no one and both listen.
  QLockFile lock(m_name + QStringLiteral(".lock"));
  lock.tryLock(LOCK_MS);
  {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (socket.waitForConnected(CONNECT_MS)) {
      socket.write(REQUEST);
      while (socket.bytesAvailable() < qint64(sizeof ANSWER - 1) && socket.waitForReadyRead(ANSWER_MS)) {
      }
      return socket.readLine() == ANSWER ? Claim::RAISED : Claim::SILENT;
    }
  }
  QLocalServer::removeServer(m_name);
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  // Where no socket can be made the program still runs, alone as it may.
  m_server.listen(m_name);
  return Claim::FIRST;
}

void CSingleInstance::OnConnection() {
  while (QLocalSocket* socket = m_server.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > qint64(sizeof REQUEST)) socket->abort();
        return;
      }
      if (socket->readLine() == REQUEST) {
        socket->write(ANSWER);
        emit raiseRequested();
      }
      socket->disconnectFromServer();
    });
  }
}
