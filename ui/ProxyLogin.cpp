/*
 * Finds the proxy password for a start and asks the user before a start that draws the open-door
 * warning. The settings box and the start build the same key, so a password given in either is
 * found by the next start with the same file, proxy and user. Lookup goes through memory, then the
 * secret store, then a prompt. Memory holds a password only when it was not written to the store.
 */
#include "ProxyLogin.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "OpenDoor.h"
#include "RelayMapping.h"
#include "Translation.h"

// Host and port are trimmed, so " 1080" and "1080" share an entry; the user name is taken exactly
// as it is.
QString ProxyPasswordKey(const QString& settingsFile, const DIALOG_SETTINGS& settings) {
  return QStringLiteral("proxy login|%1|%2:%3|%4")
      .arg(QFileInfo(settingsFile).absoluteFilePath(),
           QString::fromStdString(settings.proxyHost).trimmed(),
           QString::fromStdString(settings.proxyPort).trimmed(),
           QString::fromStdString(settings.proxyUser));
}

bool CProxyLogin::Keep(const DIALOG_SETTINGS& settings, const QString& password) {
  const QString key = ProxyPasswordKey(m_settingsFile, settings);
  // PasswordForStart looks in memory first, so an older password left here would hide the one now
  // going to the store.
  m_inMemory.remove(key);
  if (m_store.Write(key, password) == SECRET_OK) return true;
  m_inMemory.insert(key, password);
  return false;
}

bool CProxyLogin::KeptInMemory(const DIALOG_SETTINGS& settings) const {
  return m_inMemory.contains(ProxyPasswordKey(m_settingsFile, settings));
}

bool CProxyLogin::PasswordForStart(QWidget* parent, const DIALOG_SETTINGS& settings,
                                   std::string* password) {
  const QString key = ProxyPasswordKey(m_settingsFile, settings);
  QString text;
  if (auto kept = m_inMemory.constFind(key); kept != m_inMemory.cend()) {
    *password = kept->toStdString();
    return true;
  }
  const SECRET_RESULT stored = m_store.Read(key, &text);
  if (stored == SECRET_OK) {
    *password = text.toStdString();
    return true;
  }
  const QString where =
      stored == SECRET_NOT_FOUND
          ? tr("It will be kept in the desktop's secret store.")
          : tr("No secret store answered, so it is kept in memory for this run only.");
  QInputDialog box(parent);
  box.setObjectName(QStringLiteral("proxyPasswordPrompt"));
  box.setWindowTitle(TranslatedText(RELAY_MAPPING_CONTEXT, START_CAPTION));
  box.setLabelText(tr("Password of the proxy user \"%1\" at %2:%3.\n%4")
                       .arg(QString::fromStdString(settings.proxyUser),
                            QString::fromStdString(settings.proxyHost),
                            QString::fromStdString(settings.proxyPort), where));
  box.setTextEchoMode(QLineEdit::Password);
  if (box.exec() != QDialog::Accepted) return false;
  text = box.textValue();
  // The store is written only if it answered the read with "not found"; after any other failure
  // the write is not tried and memory takes the password.
  if (stored != SECRET_NOT_FOUND || m_store.Write(key, text) != SECRET_OK) m_inMemory.insert(key, text);
  *password = text.toStdString();
  return true;
}

bool CProxyLogin::AgreeToOpenDoor(QWidget* parent, const DIALOG_SETTINGS& settings,
                                  const Endpoint& bind) {
  MESSAGE_TEXT warning;
  if (!OpenDoorWarning(settings, bind, &warning)) return true;
  // One agreement is remembered, compared by value; agreeing for other settings or another address
  // replaces it.
  if (m_agreedDoor && m_agreedDoor->first == settings && m_agreedDoor->second == bind) return true;
  QMessageBox box(QMessageBox::Warning, TranslatedText(RELAY_MAPPING_CONTEXT, START_CAPTION),
                  TranslatedText(warning), QMessageBox::Cancel, parent);
  box.setObjectName(QStringLiteral("openDoorQuestion"));
  QPushButton* start = box.addButton(tr("Start"), QMessageBox::AcceptRole);
  // Pressing Enter at once cancels, so opening the door takes a deliberate choice.
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  if (box.clickedButton() != start) return false;
  m_agreedDoor.emplace(settings, bind);
  return true;
}
