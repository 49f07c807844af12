#pragma once
// The window's side of the proxy login: where the password is kept, how
// Start gets it, and the open-door question. UI thread only.
//
// The password lives in the desktop's secret store, service "zarnel", under
// a key made of the settings file's absolute path, the proxy's host and
// port and the user name (ProxyPasswordKey): two zarnel.ini files, two
// proxies or two users never share an entry, and a change of any of them
// asks for the password again. Where no store answers, the password typed
// in the box or at Start is kept in this object's memory for the run only.
// It never goes to zarnel.ini or a log.
//
// The open-door question is asked once for a given set of settings and
// bind address: Start asks again only after one of them changed.
#include <QCoreApplication>
#include <QHash>
#include <QString>

#include <optional>
#include <string>
#include <utility>

#include "Endpoint.h"
#include "SecretStore.h"
#include "SettingsKeys.h"

class QWidget;

inline constexpr const char* SECRET_SERVICE = "zarnel";

QString ProxyPasswordKey(const QString& settingsFile, const DIALOG_SETTINGS& settings);

class CProxyLogin {
  Q_DECLARE_TR_FUNCTIONS(CProxyLogin)

 public:
  explicit CProxyLogin(const QString& settingsFile)
      : m_settingsFile(settingsFile), m_store(QString::fromUtf8(SECRET_SERVICE)) {}

  // The password typed in the settings box: to the store, or to memory
  // when no store answers (then false).
  bool Keep(const DIALOG_SETTINGS& settings, const QString& password);
  bool KeptInMemory(const DIALOG_SETTINGS& settings) const;

  // The password Start attaches: from memory, from the store, or asked of
  // the user in a box on `parent`. False when the user cancelled the box.
  bool PasswordForStart(QWidget* parent, const DIALOG_SETTINGS& settings, std::string* password);

  // True when Start may go on: no warning applies, or the user agreed to
  // it now or earlier for the same settings.
  bool AgreeToOpenDoor(QWidget* parent, const DIALOG_SETTINGS& settings, const Endpoint& bind);

 private:
  QString m_settingsFile;
  CSecretStore m_store;
  QHash<QString, QString> m_inMemory;  // by ProxyPasswordKey
  std::optional<std::pair<DIALOG_SETTINGS, Endpoint>> m_agreedDoor;
};
