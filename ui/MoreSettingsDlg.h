#pragma once
// The settings beyond the main dialog's own controls, in a small box of
// their own: how many clients are served at a time and the proxy login.
// It edits a copy and hands it back only when accepted. The password field
// starts empty and is no setting: the window keeps what is typed there in
// the secret store. Its Test button asks the owner to try the route with
// the box's edits (testRequested). UI thread only.
#include <QDialog>

#include "SettingsKeys.h"

class QLineEdit;

class CMoreSettingsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CMoreSettingsDlg(QWidget* parent);
  // The fields show `settings`; Settings() gives them back with the edits.
  // `passwordInMemory`: no store answered for this login's password.
  void Load(const DIALOG_SETTINGS& settings, bool passwordInMemory);
  DIALOG_SETTINGS Settings() const;
  // The password typed, emptying the field; empty: the one kept stays.
  QString TakePassword();
  // The password typed, the field left as it is.
  QString TypedPassword() const;
  // While a test runs its button is disabled.
  void SetTesting(bool testing);

 signals:
  void testRequested();

 private:
  DIALOG_SETTINGS m_settings;
  QLineEdit* m_maxClients;
  QLineEdit* m_proxyUser;
  QLineEdit* m_proxyPassword;
  class QLabel* m_passwordNote;
  class QPushButton* m_testButton;
};
