#include "MoreSettingsDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "RelayServer.h"

CMoreSettingsDlg::CMoreSettingsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("moreSettings"));
  setWindowTitle(QStringLiteral("More Settings"));
  m_maxClients = new QLineEdit(this);
  m_maxClients->setObjectName(QStringLiteral("maxClients"));
  auto* label = new QLabel(QStringLiteral("Max &clients at a time:"), this);
  label->setBuddy(m_maxClients);
  auto* hint = new QLabel(QStringLiteral("1 to %1; the next client is closed at once. 50 as designed.")
                              .arg(MAX_CLIENTS_LIMIT),
                          this);
  hint->setWordWrap(true);
  auto* form = new QFormLayout;
  form->addRow(label, m_maxClients);
  form->addRow(hint);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void CMoreSettingsDlg::Load(const DIALOG_SETTINGS& settings) {
  m_settings = settings;
  m_maxClients->setText(QString::fromStdString(settings.maxClients));
}

// The text as typed: Start checks it, as it checks the main dialog's fields.
DIALOG_SETTINGS CMoreSettingsDlg::Settings() const {
  DIALOG_SETTINGS settings = m_settings;
  settings.maxClients = m_maxClients->text().toStdString();
  return settings;
}
