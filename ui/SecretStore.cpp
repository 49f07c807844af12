/*
 * Wraps QtKeychain's asynchronous jobs as calls that return a result. Each method sets up its job
 * on the stack and hands it to Finish, which runs a local event loop until the job reports. Other
 * UI events are handled during that wait, so callers can be re-entered.
 */
#include "SecretStore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace {

// Runs `job` to its end. A job that fails at once may finish inside
// start(), before a loop could wait for it.
SECRET_RESULT Finish(QKeychain::Job& job, const QString& key, QString* why) {
  // The callers own their jobs on the stack, so a job must not delete itself.
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(key);
  bool finished = false;
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  job.start();
  if (!finished) loop.exec();
  if (why != nullptr) *why = job.errorString();
  switch (job.error()) {
    case QKeychain::NoError: return SECRET_OK;
    case QKeychain::EntryNotFound: return SECRET_NOT_FOUND;
    default: return SECRET_NO_STORE;
  }
}

}  // namespace

SECRET_RESULT CSecretStore::Read(const QString& key, QString* secret, QString* why) const {
  QKeychain::ReadPasswordJob job(m_service);
  const SECRET_RESULT result = Finish(job, key, why);
  // On any other result the caller's string is left untouched.
  if (result == SECRET_OK) *secret = job.textData();
  return result;
}

SECRET_RESULT CSecretStore::Write(const QString& key, const QString& secret, QString* why) const {
  QKeychain::WritePasswordJob job(m_service);
  job.setTextData(secret);
  return Finish(job, key, why);
}

SECRET_RESULT CSecretStore::Remove(const QString& key, QString* why) const {
  QKeychain::DeletePasswordJob job(m_service);
  const SECRET_RESULT result = Finish(job, key, why);
  // The entry is gone either way, so a missing one counts as removed.
  return result == SECRET_NOT_FOUND ? SECRET_OK : result;
}
