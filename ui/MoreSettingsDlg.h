#pragma once
// The settings beyond the main dialog's own controls, in a small box of
// their own: how many clients are served at a time. It edits a copy and
// hands it back only when accepted. UI thread only.
#include <QDialog>

#include "SettingsKeys.h"

class QLineEdit;

class CMoreSettingsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CMoreSettingsDlg(QWidget* parent);
  // The fields show `settings`; Settings() gives them back with the edits.
  void Load(const DIALOG_SETTINGS& settings);
  DIALOG_SETTINGS Settings() const;

 private:
  DIALOG_SETTINGS m_settings;
  QLineEdit* m_maxClients;
};
