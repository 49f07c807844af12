// The settings box's Test: one trial connection along the route the box's
// edits describe, made on a thread of its own so that the window goes on;
// its line is shown in a box on the settings box.
#include <QMessageBox>
#include <QThread>

#include <memory>

#include "ControlIds.h"
#include "MainDlg.h"
#include "MoreSettingsDlg.h"
#include "ProxyLogin.h"
#include "RelayMapping.h"
#include "RouteProbe.h"
#include "SecretText.h"
#include "Translation.h"

namespace {

// The settings and the texts they point into, which the trial's thread
// holds until it is done; the password is wiped with them.
struct PROBE_JOB {
  RELAY_TEXTS texts;
  RELAY_SETTINGS settings{};
  int outcome = 0;
  std::string line;
};

void ShowOutcome(QWidget* parent, bool connected, const QString& text) {
  auto* box = new QMessageBox(connected ? QMessageBox::Information : QMessageBox::Warning,
                              CMainDlg::tr("Test"), text, QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("proxyTestOutcome"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace

// The password is the one typed in the box, else the one Start would
// attach (which may ask for it).
void CMainDlg::OnProxyTest() {
  const DIALOG_SETTINGS dialog = m_moreSettings->Settings();
  auto job = std::make_shared<PROBE_JOB>();
  MESSAGE_TEXT refusal;
  if (MakeRelaySettings(dialog, GetBindAddress(IDC_BIND_ADDRESS), &job->texts, &job->settings,
                        &refusal) != START_OK) {
    ShowOutcome(m_moreSettings, false, TranslatedText(refusal));
    return;
  }
  std::string password = m_moreSettings->TypedPassword().toStdString();
  if (password.empty() && NeedsProxyPassword(dialog) &&
      !m_login->PasswordForStart(m_moreSettings, dialog, &password)) {
    return;
  }
  const int attached = AttachProxyPassword(password, &job->texts, &job->settings, &refusal);
  WipeBytes(password.data(), password.size());
  if (attached != START_OK) {
    ShowOutcome(m_moreSettings, false, TranslatedText(refusal));
    return;
  }
  m_moreSettings->SetTesting(true);
  QThread* thread =
      QThread::create([job] { job->outcome = ProbeRoute(job->settings, &job->line); });
  // Queued to the box's thread, and dropped with the box.
  connect(thread, &QThread::finished, m_moreSettings, [box = m_moreSettings, job] {
    box->SetTesting(false);
    ShowOutcome(box, job->outcome == 0, QString::fromStdString(job->line));
  });
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}
