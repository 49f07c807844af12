/*
 * Runs the main window: it builds the page from the dialog template, moves settings between file,
 * controls and relay, and starts, watches and stops the relay. Create must come before anything
 * that touches a control, because the constructor only prepares the timers and helpers. StartRelay
 * turns the controls into engine settings, locks them and starts m_timer; OnTimer then shows the
 * counters each second and unlocks the page once the relay no longer runs. ShowStatus gathers the
 * shared m_status for the status line and the tray. Quitting with open connections goes through
 * AskBeforeQuit and OnQuitAnswered.
 */
#include "MainDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AboutTexts.h"
#include "ControlIds.h"
#include "Dialog129.h"
#include "DialogBuilder.h"
#include "LiveView.h"
#include "PageFit.h"
#include "PairText.h"
#include "ProgramIcon.h"
#include "RelayMapping.h"
#include "ReportBoxes.h"
#include "SettingsFile.h"
#include "StatusLine.h"
#include "Translation.h"

namespace {

// Shared by m_timer, which ticks from a start until the relay is found stopped, and m_statusTimer,
// which goes on from OnInitDialog so that the status stays fresh between runs too.
constexpr int TIMER_PERIOD_MS = 1000;

// Each byte total's tooltip: its exact number (%1) and what it counts.
const struct {
  int id;
  const char* tip;
} BYTE_COUNTERS[] = {
    {IDC_INBOUND_READ, QT_TRANSLATE_NOOP("CMainDlg", "%1 received from clients (in, ↓)")},
    {IDC_INBOUND_SENT, QT_TRANSLATE_NOOP("CMainDlg", "%1 sent to clients (out, ↑)")},
    {IDC_OUTBOUND_READ, QT_TRANSLATE_NOOP("CMainDlg", "%1 received from Address Out or the proxy")},
    {IDC_OUTBOUND_SENT, QT_TRANSLATE_NOOP("CMainDlg", "%1 sent to Address Out or the proxy")},
};

// Locked for the whole run. The proxy fields stand apart because they also depend on the proxy
// check box.
constexpr int SETTINGS_CONTROLS[] = {
    IDC_PORT_IN,         IDC_BIND_ADDRESS,    IDC_PORT_OUT,    IDC_ADDRESS_OUT,
    IDC_BUF_SIZE,        IDC_TIMEOUT,         IDC_FILTER_ALLOW_ALL, IDC_FILTER_DENY_ALL,
    IDC_FILTER_TEXT,     IDC_USE_PROXY,       IDC_PROTOCOL,
};
constexpr int PROXY_CONTROLS[] = {IDC_PROXY_TYPE, IDC_PROXY_HOST, IDC_PROXY_PORT};

const char* const DONT_ASK_KEY = "Quit/DontAsk";
const char* const QUIT_QUESTION = "quitQuestion";

// The filter edit holds LF line ends; the settings and the engine use CR LF.
QString ToEditLines(const std::string& text) {
  return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
// The copy is needed because replace changes the string in place. The text must hold bare LF only:
// an existing CR LF would come out as CR CR LF.
std::string FromEditLines(const QString& text) {
  return QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

}  // namespace

// The images live in this static library; nothing else would pull them in.
static void LoadResources() { Q_INIT_RESOURCE(zarnel); }

// A null `addresses` makes the dialog own a source of its own; one passed in stays the caller's
// and has to outlive the dialog. m_addresses reads m_machineAddresses, so that member must be
// initialized first.
CMainDlg::CMainDlg(const QString& settingsDirectory, CAddressSource* addresses)
    : CPageTemplate(SETTINGS_FILE_NAME, settingsDirectory),
      m_windowState(m_szIniFile),
      m_machineAddresses(addresses == nullptr ? new CMachineAddressSource : nullptr),
      m_addresses(addresses == nullptr ? m_machineAddresses.get() : addresses),
      m_login(std::make_unique<CProxyLogin>(m_szIniFile)) {
  LoadResources();
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  m_timer.setInterval(TIMER_PERIOD_MS);
  connect(&m_timer, &QTimer::timeout, this, &CMainDlg::OnTimer);
  m_statusTimer.setInterval(TIMER_PERIOD_MS);
  connect(&m_statusTimer, &QTimer::timeout, this, &CMainDlg::ShowStatus);
}

CMainDlg::~CMainDlg() = default;

// False leaves the window without a page. The page belongs to the unique_ptr until HostPage takes
// it, so a failed build frees the controls already made. The status line has to exist before
// OnInitDialog, which calls ShowStatus.
bool CMainDlg::Create() {
  auto page = std::make_unique<QWidget>();
  if (!BuildDialog(page.get(), DIALOG_129)) return false;
  setWindowTitle(page->windowTitle());
  m_page = page.get();
  m_host = HostPage(this, page.release());
  m_statusLine = new CStatusLine(this);
  layout()->addWidget(m_statusLine);
  ConnectControls();
  OnInitDialog();
  return true;
}

// Null before Create and for a number the page does not have, which is how ReadControls and
// WriteControls recognise settings without a control.
QWidget* CMainDlg::Control(int id) const {
  return m_page != nullptr ? DialogControl(m_page, id) : nullptr;
}

void CMainDlg::ConnectControls() {
  auto clicked = [this](int id, void (CMainDlg::*handler)()) {
    connect(DialogControlAs<QAbstractButton>(m_page, id), &QAbstractButton::clicked, this, handler);
  };
  clicked(IDC_START, &CMainDlg::OnStart);
  clicked(IDC_STOP, &CMainDlg::OnStop);
  clicked(IDC_USE_PROXY, &CMainDlg::OnUseProxy);
  clicked(ID_APP_ABOUT, &CMainDlg::OnAppAbout);
  for (int id : {IDC_FILTER_ALLOW_ALL, IDC_FILTER_DENY_ALL})
    connect(DialogControlAs<QAbstractButton>(m_page, id), &QAbstractButton::clicked, this,
            [this, id] { OnRadioClicked(id); });
  connect(&m_trayIcon, &CTrayNotifyIcon::notify, this, &CMainDlg::OnTrayNotify);
  connect(&m_trayIcon, &CTrayNotifyIcon::command, this, &CMainDlg::OnCommand);
}

void CMainDlg::OnInitDialog() {
  FitToScreen(this, m_host);
  // The program's boxes (About, Start, the engine's reports) take it too.
  QApplication::setWindowIcon(ProgramIcon());
  setWindowIcon(ProgramIcon());
  InstallReportBoxes(this);
  m_bHidden = 0;
  m_hTrayIcon = ProgramIcon(false);
  m_trayIcon.Create(this, IDR_TRAY_MENU, TrayTipText(m_status), m_hTrayIcon);
  AddLiveViewEntries();
  AddMoreSettingsEntry();
  m_wndLink.SetHyperLink(QStringLiteral(ZARNEL_WEB_PAGE));
  m_wndLink.SetLabel(QStringLiteral(ZARNEL_WEB_LABEL));
  m_wndLink.SubclassWindow(DialogControlAs<QLabel>(m_page, IDC_LINK));
  m_wndLink.UsePaletteColors();

  // The lists are filled before LoadSettings, since an index set on an empty combo box selects
  // nothing.
  m_cbBindAddress = DialogControlAs<QComboBox>(m_page, IDC_BIND_ADDRESS);
  FillBindAddressList();
  m_cbProxyType = DialogControlAs<QComboBox>(m_page, IDC_PROXY_TYPE);
  m_cbProxyType->addItems({QStringLiteral("HTTP"), QStringLiteral("HTTPS"),
                           QStringLiteral("SOCKS4"), QStringLiteral("SOCKS5")});
  m_cbProxyType->setCurrentIndex(0);
  m_cbProtocol = DialogControlAs<QComboBox>(m_page, IDC_PROTOCOL);
  m_cbProtocol->addItems({QStringLiteral("HTTP"), QStringLiteral("SMTP"), QStringLiteral("POP3"),
                          QStringLiteral("TCP")});
  m_cbProtocol->setCurrentIndex(0);

  // Put into the controls first, because LoadSettings reads them back as the starting values that
  // it hands to the file reader.
  const DIALOG_SETTINGS defaults;
  const std::pair<int, const std::string*> texts[] = {
      {IDC_PORT_IN, &defaults.portIn},   {IDC_PORT_OUT, &defaults.portOut},
      {IDC_ADDRESS_OUT, &defaults.addressOut}, {IDC_BUF_SIZE, &defaults.bufSize},
      {IDC_TIMEOUT, &defaults.timeout}};
  for (const auto& [id, text] : texts)
    DialogControlAs<QLineEdit>(m_page, id)->setText(QString::fromStdString(*text));
  DialogControlAs<QAbstractButton>(m_page, IDC_FILTER_ALLOW_ALL)->setChecked(true);
  DialogControlAs<QAbstractButton>(m_page, IDC_RUN_ON_STARTUP)->setChecked(false);
  DialogControlAs<QAbstractButton>(m_page, IDC_MINIMIZE_ON_STARTUP)->setChecked(false);

  LoadSettings();
  EnableControls(true);
  ShowStatus();
  m_statusTimer.start();
  // Queued, so the window is minimized from the event loop and not at this point of the set-up.
  if (IsChecked(IDC_MINIMIZE_ON_STARTUP))
    QMetaObject::invokeMethod(this, &CMainDlg::Minimize, Qt::QueuedConnection);
  if (IsChecked(IDC_RUN_ON_STARTUP)) StartRelay();
}

// Keys without a control on the page keep the value last written.
DIALOG_SETTINGS CMainDlg::ReadControls() const {
  DIALOG_SETTINGS settings = m_written;
  for (size_t i = 0; i < SETTING_KEY_COUNT; ++i) {
    const SETTING_KEY& key = SETTING_KEYS[i];
    QWidget* control = Control(key.controlId);
    if (control == nullptr) continue;
    // The kind decides which class the control is cast to, so a table entry has to name the right
    // one: text a QLineEdit, index a QComboBox, check a QAbstractButton, lines a QPlainTextEdit.
    // key.text and key.value are pointers to members of DIALOG_SETTINGS, which lets one loop serve
    // fields of both types.
    switch (key.kind) {
      case SETTING_TEXT:
        settings.*key.text = qobject_cast<QLineEdit*>(control)->text().toStdString();
        break;
      case SETTING_INDEX:
        settings.*key.value = qobject_cast<QComboBox*>(control)->currentIndex();
        break;
      case SETTING_CHECK:
        settings.*key.value = qobject_cast<QAbstractButton*>(control)->isChecked() ? 1 : 0;
        break;
      case SETTING_LINES:
        settings.*key.text = FromEditLines(qobject_cast<QPlainTextEdit*>(control)->toPlainText());
        break;
    }
  }
  return settings;
}

void CMainDlg::WriteControls(const DIALOG_SETTINGS& settings) {
  m_written = settings;
  for (size_t i = 0; i < SETTING_KEY_COUNT; ++i) {
    const SETTING_KEY& key = SETTING_KEYS[i];
    QWidget* control = Control(key.controlId);
    if (control == nullptr) continue;
    switch (key.kind) {
      case SETTING_TEXT:
        qobject_cast<QLineEdit*>(control)->setText(QString::fromStdString(settings.*key.text));
        break;
      case SETTING_INDEX:
        // An index the list does not have leaves it without a selection.
        qobject_cast<QComboBox*>(control)->setCurrentIndex(settings.*key.value);
        break;
      case SETTING_CHECK:
        qobject_cast<QAbstractButton*>(control)->setChecked(settings.*key.value != 0);
        break;
      case SETTING_LINES:
        qobject_cast<QPlainTextEdit*>(control)->setPlainText(ToEditLines(settings.*key.text));
        break;
    }
  }
}

void CMainDlg::LoadSettings() {
  // Begins with what the controls show, lets the file reader change it, and writes the result
  // back, which also renews m_written.
  DIALOG_SETTINGS settings = ReadControls();
  ::LoadSettings(IniFile(), &settings);
  WriteControls(settings);
}

void CMainDlg::SaveSettings() { ::SaveSettings(IniFile(), ReadControls()); }

void CMainDlg::FillBindAddressList() {
  BIND_ADDRESS_LIST list;
  ::FillBindAddressList(*m_addresses, &list);
  m_cbBindAddress->clear();
  for (const std::string& item : list.items) m_cbBindAddress->addItem(QString::fromStdString(item));
  m_cbBindAddress->setCurrentIndex(list.selected);
}

Endpoint CMainDlg::GetBindAddress(int id) const {
  auto* list = DialogControlAs<QComboBox>(m_page, id);
  // A combo box without a selection has index -1, as after WriteControls was given an index
  // outside the list.
  if (list == nullptr || list->currentIndex() < 0) return NoBindAddress();
  return BindItemAddress(list->currentText().toStdString());
}

bool CMainDlg::IsDottedQuad(const char* text) { return ::IsDottedQuad(text); }

void CMainDlg::OnStart() {
  // Saved before the checks, so the entries are kept even when the start is then refused.
  SaveSettings();
  StartRelay();
}

// The secret store and the login's boxes may run the event loop before the
// engine starts: Start stays disabled meanwhile, so that it cannot be
// entered again.
void CMainDlg::StartRelay() {
  if (m_bStarting) return;
  m_bStarting = true;
  EnableControl(IDC_START, false);
  const DIALOG_SETTINGS dialog = ReadControls();
  const Endpoint bind = GetBindAddress(IDC_BIND_ADDRESS);
  RELAY_TEXTS texts;
  RELAY_SETTINGS settings{};
  std::string password;
  MESSAGE_TEXT refusal;
  // Each step runs only if those before it agreed. `refusal` is passed to the two mapping calls
  // and not to the login steps, so a start given up in a login step ends below without a message
  // from here.
  bool start = MakeRelaySettings(dialog, bind, &texts, &settings, &refusal) == START_OK;
  if (start) start = m_login->AgreeToOpenDoor(this, dialog, bind);
  if (start && NeedsProxyPassword(dialog)) {
    start = m_login->PasswordForStart(this, dialog, &password);
  }
  // Also without a password: a login of only one half is refused here.
  if (start) start = AttachProxyPassword(password, &texts, &settings, &refusal) == START_OK;
  m_bStarting = false;
  if (!start) {
    EnableControl(IDC_START, true);
    if (!refusal.Empty())
      QMessageBox::critical(this, TranslatedText(RELAY_MAPPING_CONTEXT, START_CAPTION),
                            TranslatedText(refusal));
    return;
  }
  EnableControls(false);
  RefreshCounters();
  EnableControl(IDC_START, false);
  EnableControl(IDC_STOP, true);
  m_timer.start();
  Endpoint listen = settings.bindAddress;
  listen.port = settings.portIn;
  m_status.listen = QString::fromStdString(EndpointText(listen));
  m_status.route = PairRouteOf(settings);
  m_status.proxyType = settings.proxyType;
  SetReportPlace({QString::fromStdString(AddressText(listen)), settings.portIn,
                  QString::fromUtf8(settings.addressOut), settings.portOut,
                  QString::fromStdString(m_status.route.proxy)});
  m_bStopping = false;
  m_liveView->ResetFailures();
  m_relay.Start(settings);
  // Read after Start, so the rates begin from this run's totals and the first tick measures only
  // what came since.
  const RELAY_COUNTERS counters = m_relay.Counters();
  m_rates.Reset(counters.inboundBytesRead, counters.inboundBytesSent);
  ShowStatus();
}

// Does not unlock the page: m_timer goes on, and OnTimer gives the settings back once running is
// 0. Until then m_bStopping makes ShowStatus report stopping.
void CMainDlg::OnStop() {
  EnableControl(IDC_STOP, false);
  m_bStopping = true;
  m_relay.Stop();
  ShowStatus();
}

void CMainDlg::OnTimer() {
  // Done before the test for running, so that the tick that finds the relay stopped still shows
  // its last totals.
  RefreshCounters();
  const RELAY_COUNTERS counters = m_relay.Counters();
  m_rates.Sample(counters.inboundBytesRead, counters.inboundBytesSent);
  if (m_relay.Counters().running != 0) {
    ShowStatus();
    return;
  }
  // Reached however the run ended, by Stop or by itself, at the first tick that sees running at 0.
  // The settings stay locked until this point.
  m_bStopping = false;
  ShowStatus();
  m_timer.stop();
  EnableControl(IDC_START, true);
  EnableControl(IDC_STOP, false);
  EnableControls(true);
}

void CMainDlg::RefreshCounters() {
  const RELAY_COUNTERS counters = m_relay.Counters();
  SetCounter(IDC_ACTIVE_CONNECTIONS, counters.activeConnections);
  SetCounter(IDC_THREADS_IN_POOL, counters.threadsInPool);
  SetCounter(IDC_ACTIVE_THREADS, counters.activeThreads);
  SetByteCounter(IDC_INBOUND_READ, counters.inboundBytesRead);
  SetByteCounter(IDC_INBOUND_SENT, counters.inboundBytesSent);
  SetByteCounter(IDC_OUTBOUND_READ, counters.outboundBytesRead);
  SetByteCounter(IDC_OUTBOUND_SENT, counters.outboundBytesSent);
  SetCounter(IDC_BUFFERS_ALLOCATED, g_buffersAllocated.load());
}

void CMainDlg::SetCounter(int id, int32_t value) {
  DialogControlAs<QLabel>(m_page, id)->setText(QString::number(value));
}

// In units, as everywhere; every digit in the tooltip.
void CMainDlg::SetByteCounter(int id, uint64_t value) {
  auto* field = DialogControlAs<QLabel>(m_page, id);
  field->setText(QString::fromStdString(FormatBytes(value)));
  // A number missing from BYTE_COUNTERS gets its text but no tooltip. The tooltip is translated
  // first and %1 filled in after, because the translation is looked up by the source text with %1
  // still in it.
  for (const auto& counter : BYTE_COUNTERS)
    if (counter.id == id)
      field->setToolTip(tr(counter.tip).arg(ExactBytesText(value)));
}

void CMainDlg::ShowStatus() {
  const RELAY_COUNTERS counters = m_relay.Counters();
  const bool running = counters.running != 0;
  // Not running wins over stopping: with running 0 and m_bStopping still true, as between the end
  // of a run and the next OnTimer, the state is stopped.
  m_status.state = !running ? STATUS_STOPPED : m_bStopping ? STATUS_STOPPING : STATUS_RUNNING;
  m_status.connections = counters.activeConnections;
  // A stopped relay shows 0, whatever m_rates last measured.
  m_status.inPerSecond = running ? m_rates.InPerSecond() : 0;
  m_status.outPerSecond = running ? m_rates.OutPerSecond() : 0;
  if (m_liveView != nullptr) {
    m_status.failed = m_liveView->Failures().Count();
    m_status.lastFailure = QString::fromStdString(m_liveView->Failures().Last());
  }
  m_statusLine->SetSegments(StatusSegments(m_status));
  // Some notification areas redraw on every new picture: only on a change.
  if (running != m_bTrayRunning) {
    m_bTrayRunning = running;
    m_hTrayIcon = ProgramIcon(running);
    m_trayIcon.SetIcon(m_hTrayIcon);
  }
  m_trayIcon.SetTip(TrayTipText(m_status));
}

void CMainDlg::EnableControls(bool enable) {
  for (int id : SETTINGS_CONTROLS) EnableControl(id, enable);
  if (m_moreSettingsButton != nullptr) m_moreSettingsButton->setEnabled(enable);
  // Locking also locks the proxy fields; unlocking gives them back only with the check box set. So
  // `enable` true with the box clear leaves them disabled.
  const bool proxy = enable && IsChecked(IDC_USE_PROXY);
  for (int id : PROXY_CONTROLS) EnableControl(id, proxy);
}

// The check box is itself disabled during a run, so a click can come only while the settings are
// editable.
void CMainDlg::OnUseProxy() {
  const bool proxy = IsChecked(IDC_USE_PROXY);
  for (int id : PROXY_CONTROLS) EnableControl(id, proxy);
}

void CMainDlg::EnableControl(int id, bool enable) { Control(id)->setEnabled(enable); }

bool CMainDlg::IsChecked(int id) const {
  return DialogControlAs<QAbstractButton>(m_page, id)->isChecked();
}

// The box is a child of this window and deletes itself on closing, so a null result means that
// none is open.
QMessageBox* CMainDlg::QuitQuestion() const {
  return findChild<QMessageBox*>(QString::fromLatin1(QUIT_QUESTION));
}

// Closing would drop the open connections: asked first, window-modal, so
// that the timer goes on while the user decides.
bool CMainDlg::AskBeforeQuit() {
  // Lets the close that follows a yes in OnQuitAnswered go through without a second question.
  if (m_bQuitAgreed) return false;
  const RELAY_COUNTERS counters = m_relay.Counters();
  if (counters.running == 0 || counters.activeConnections <= 0) return false;
  if (m_windowState.Flag(QString::fromLatin1(DONT_ASK_KEY))) return false;  // only a kept yes
  if (QMessageBox* open = QuitQuestion()) {
    open->raise();
    return true;
  }
  const int n = counters.activeConnections;
  auto* box = new QMessageBox(QMessageBox::Question, windowTitle(),
                              n == 1 ? tr("1 connection is open. Stop and quit?")
                                     : tr("%n connections are open. Stop and quit?", nullptr, n),
                              QMessageBox::NoButton, this);
  box->setObjectName(QString::fromLatin1(QUIT_QUESTION));
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* quit = box->addButton(tr("Stop and &Quit"), QMessageBox::AcceptRole);
  box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(quit);
  box->setCheckBox(new QCheckBox(tr("&Don't ask again"), box));
  box->setWindowModality(Qt::WindowModal);
  // From the tray the window may be hidden: the question must not hide too
  // (after the modality, which resets the flags).
  if (!isVisible()) box->setWindowFlag(Qt::WindowStaysOnTopHint);
  connect(box, &QMessageBox::finished, this, [this, box, quit] {
    OnQuitAnswered(box->clickedButton() == quit, box->checkBox()->isChecked());
  });
  // Returns at once, unlike exec; the answer comes through finished, while the box and its buttons
  // still exist.
  box->open();
  return true;
}

// "Don't ask again" is kept only with a quit: a cancel says to ask.
void CMainDlg::OnQuitAnswered(bool quit, bool dontAsk) {
  if (!quit) return;
  if (dontAsk) {
    // Written out before close, so that the choice does not depend on a later save.
    m_windowState.SetValue(QString::fromLatin1(DONT_ASK_KEY), true);
    m_windowState.Save();
  }
  m_bQuitAgreed = true;
  close();
}
