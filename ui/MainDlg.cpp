#include "MainDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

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
#include "Translation.h"

namespace {

constexpr int TIMER_PERIOD_MS = 1000;

// Byte totals: every digit while a change of one byte can still be read,
// in units from 10 MB on, where the digits would outgrow their field.
constexpr uint64_t EXACT_BYTES_BELOW = 10'000'000;

QString BytesText(uint64_t bytes) {
  return QString::fromStdString(bytes < EXACT_BYTES_BELOW ? GroupedDigits(bytes) : FormatBytes(bytes));
}

constexpr int SETTINGS_CONTROLS[] = {
    IDC_PORT_IN,         IDC_BIND_ADDRESS,    IDC_PORT_OUT,    IDC_ADDRESS_OUT,
    IDC_BUF_SIZE,        IDC_TIMEOUT,         IDC_FILTER_ALLOW_ALL, IDC_FILTER_DENY_ALL,
    IDC_FILTER_TEXT,     IDC_USE_PROXY,       IDC_PROTOCOL,
};
constexpr int PROXY_CONTROLS[] = {IDC_PROXY_TYPE, IDC_PROXY_HOST, IDC_PROXY_PORT};

// The filter edit holds LF line ends; the settings and the engine use CR LF.
QString ToEditLines(const std::string& text) {
  return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
std::string FromEditLines(const QString& text) {
  return QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

}  // namespace

// The images live in this static library; nothing else would pull them in.
static void LoadResources() { Q_INIT_RESOURCE(zarnel); }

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
}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::Create() {
  auto page = std::make_unique<QWidget>();
  if (!BuildDialog(page.get(), DIALOG_129)) return false;
  setWindowTitle(page->windowTitle());
  m_page = page.get();
  m_host = HostPage(this, page.release());
  ConnectControls();
  OnInitDialog();
  return true;
}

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
  InstallReportBoxes();
  m_bHidden = 0;
  m_hTrayIcon = ProgramIcon(false);
  m_trayIcon.Create(this, IDR_TRAY_MENU, TrayTipText(false, 0, 0, 0), m_hTrayIcon);
  AddLiveViewEntries();
  AddMoreSettingsEntry();
  m_wndLink.SetHyperLink(QStringLiteral(ZARNEL_WEB_PAGE));
  m_wndLink.SetLabel(QStringLiteral(ZARNEL_WEB_LABEL));
  m_wndLink.SubclassWindow(DialogControlAs<QLabel>(m_page, IDC_LINK));
  m_wndLink.UsePaletteColors();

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
  if (list == nullptr || list->currentIndex() < 0) return NoBindAddress();
  return BindItemAddress(list->currentText().toStdString());
}

bool CMainDlg::IsDottedQuad(const char* text) { return ::IsDottedQuad(text); }

void CMainDlg::OnStart() {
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
  m_relay.Start(settings);
  const RELAY_COUNTERS counters = m_relay.Counters();
  m_rates.Reset(counters.inboundBytesRead, counters.inboundBytesSent);
  ShowTrayState();
}

void CMainDlg::OnStop() {
  EnableControl(IDC_STOP, false);
  m_relay.Stop();
}

void CMainDlg::OnTimer() {
  RefreshCounters();
  const RELAY_COUNTERS counters = m_relay.Counters();
  m_rates.Sample(counters.inboundBytesRead, counters.inboundBytesSent);
  ShowTrayState();
  if (m_relay.Counters().running != 0) return;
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

void CMainDlg::SetByteCounter(int id, uint64_t value) {
  DialogControlAs<QLabel>(m_page, id)->setText(BytesText(value));
}

void CMainDlg::ShowTrayState() {
  const RELAY_COUNTERS counters = m_relay.Counters();
  const bool running = counters.running != 0;
  // Some notification areas redraw on every new picture: only on a change.
  if (running != m_bTrayRunning) {
    m_bTrayRunning = running;
    m_hTrayIcon = ProgramIcon(running);
    m_trayIcon.SetIcon(m_hTrayIcon);
  }
  m_trayIcon.SetTip(TrayTipText(running, counters.activeConnections,
                                running ? m_rates.InPerSecond() : 0,
                                running ? m_rates.OutPerSecond() : 0));
}

void CMainDlg::EnableControls(bool enable) {
  for (int id : SETTINGS_CONTROLS) EnableControl(id, enable);
  if (m_moreSettingsButton != nullptr) m_moreSettingsButton->setEnabled(enable);
  const bool proxy = enable && IsChecked(IDC_USE_PROXY);
  for (int id : PROXY_CONTROLS) EnableControl(id, proxy);
}

void CMainDlg::OnUseProxy() {
  const bool proxy = IsChecked(IDC_USE_PROXY);
  for (int id : PROXY_CONTROLS) EnableControl(id, proxy);
}

void CMainDlg::EnableControl(int id, bool enable) { Control(id)->setEnabled(enable); }

bool CMainDlg::IsChecked(int id) const {
  return DialogControlAs<QAbstractButton>(m_page, id)->isChecked();
}
