/*
 * Edits a copy of the dialog settings: Load fills the fields from it, and Settings lays the two
 * edited texts back over it. The password stays outside that record and leaves only through
 * TakePassword or TypedPassword. The main dialog keeps one instance for repeated use, so Load has
 * to run before each opening. Test merely emits a signal; the main dialog makes the trial and
 * brackets it with SetTesting.
 */
#include "MoreSettingsDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ControlIds.h"
#include "RelayServer.h"

namespace {

// Only marked for translation here; Load translates it through tr(), so the context string has to
// stay equal to the class name.
constexpr const char* PASSWORD_STORED_NOTE = QT_TRANSLATE_NOOP(
    "CMoreSettingsDlg",
    "The password goes to the desktop's secret store, never to zarnel.ini. Leave it empty to "
    "keep the one stored; Start asks for it when there is none.");
constexpr const char* PASSWORD_IN_MEMORY_NOTE = QT_TRANSLATE_NOOP(
    "CMoreSettingsDlg", "No secret store answered: the password is kept in memory for this run only.");

// The object name is the control id in decimal, which lets the field be found by its id.
QLineEdit* Field(QWidget* parent, int id, QLineEdit::EchoMode echo) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::number(id));
  field->setEchoMode(echo);
  return field;
}

}  // namespace

CMoreSettingsDlg::CMoreSettingsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("moreSettings"));
  setWindowTitle(tr("More Settings"));
  m_maxClients = new QLineEdit(this);
  m_maxClients->setObjectName(QStringLiteral("maxClients"));
  auto* label = new QLabel(tr("Max &clients at a time:"), this);
  label->setBuddy(m_maxClients);
  auto* hint = new QLabel(
      tr("1 to %1; the next client is closed at once. 50 as designed.").arg(MAX_CLIENTS_LIMIT), this);
  hint->setWordWrap(true);
  m_proxyUser = Field(this, IDC_PROXY_USER, QLineEdit::Normal);
  m_proxyPassword = Field(this, IDC_PROXY_PASSWORD, QLineEdit::Password);
  m_passwordNote = new QLabel(this);
  m_passwordNote->setObjectName(QStringLiteral("passwordNote"));
  m_passwordNote->setWordWrap(true);
  auto* form = new QFormLayout;
  form->addRow(label, m_maxClients);
  form->addRow(hint);
  form->addRow(tr("Proxy &user:"), m_proxyUser);
  form->addRow(tr("Proxy &password:"), m_proxyPassword);
  form->addRow(m_passwordNote);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // ActionRole neither accepts nor rejects, so the box stays open while the trial runs.
  m_testButton = buttons->addButton(tr("&Test"), QDialogButtonBox::ActionRole);
  m_testButton->setObjectName(QStringLiteral("proxyTestButton"));
  m_testButton->setToolTip(tr("One connection through the proxy, with its login, to Address Out"));
  connect(m_testButton, &QPushButton::clicked, this, &CMoreSettingsDlg::testRequested);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void CMoreSettingsDlg::Load(const DIALOG_SETTINGS& settings, bool passwordInMemory) {
  // Kept whole, so that settings without a field here come back from Settings unchanged.
  m_settings = settings;
  m_maxClients->setText(QString::fromStdString(settings.maxClients));
  m_proxyUser->setText(QString::fromStdString(settings.proxyUser));
  // Cancel leaves typed text in the field; without this it would reappear at the next opening and
  // be stored on OK.
  m_proxyPassword->clear();
  m_passwordNote->setText(tr(passwordInMemory ? PASSWORD_IN_MEMORY_NOTE : PASSWORD_STORED_NOTE));
}

// The text as typed: Start checks it, as it checks the main dialog's fields.
DIALOG_SETTINGS CMoreSettingsDlg::Settings() const {
  DIALOG_SETTINGS settings = m_settings;
  settings.maxClients = m_maxClients->text().toStdString();
  settings.proxyUser = m_proxyUser->text().toStdString();
  return settings;
}

// Empties the field as it reads, so an accepted password does not linger in the hidden box.
QString CMoreSettingsDlg::TakePassword() {
  const QString password = m_proxyPassword->text();
  m_proxyPassword->clear();
  return password;
}

// Leaves the field filled, since OK may still follow a Test and needs the same text.
QString CMoreSettingsDlg::TypedPassword() const { return m_proxyPassword->text(); }

void CMoreSettingsDlg::SetTesting(bool testing) { m_testButton->setEnabled(!testing); }
