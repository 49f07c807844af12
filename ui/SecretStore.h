#pragma once
// The desktop's secret store (Secret Service, KWallet) through QtKeychain,
// one call at a time: each call waits for the store's answer in a local
// event loop, so the window goes on drawing meanwhile. Nothing is ever
// kept in a plain file when no store answers. UI thread only.
#include <QString>

enum SECRET_RESULT {
  SECRET_OK,
  SECRET_NOT_FOUND,  // the store answered and holds nothing under the key
  SECRET_NO_STORE,   // no store answered, or it refused: *why says what it said
};

class CSecretStore {
 public:
  explicit CSecretStore(const QString& service) : m_service(service) {}

  SECRET_RESULT Read(const QString& key, QString* secret, QString* why = nullptr) const;
  SECRET_RESULT Write(const QString& key, const QString& secret, QString* why = nullptr) const;
  // SECRET_OK also when there was nothing to remove.
  SECRET_RESULT Remove(const QString& key, QString* why = nullptr) const;

 private:
  QString m_service;
};
