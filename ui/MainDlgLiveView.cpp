// The main dialog's ways into the live view and the box of more settings,
// none of them in the place of a control of its own: Ctrl+L, a small
// button under the filter list beside its example, and an item before
// "Exit" in the tray menu; a button under About.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>

#include "ControlIds.h"
#include "DialogBuilder.h"
#include "LiveView.h"
#include "MainDlg.h"
#include "MoreSettingsDlg.h"
#include "WindowGeometry.h"
#include "WindowPlace.h"

namespace {

// The button's rectangle in dialog units: the About button's column, in
// the free strip under the filter text.
constexpr int LIVE_VIEW_X = 322, LIVE_VIEW_Y = 249, LIVE_VIEW_CX = 50, LIVE_VIEW_CY = 14;
// Under About, in the strip beside the startup checks.
constexpr int MORE_SETTINGS_Y = 289;
// The live view's first shares of its height: graph, open pairs, log.
constexpr int LIVE_VIEW_SHARES[] = {30, 40, 30};

}  // namespace

// A button of ours in the About button's column at `y` (dialog units),
// placed by the units the dialog was built with: left and width as the
// About button's, which the builder may have widened. On the page with the
// other controls, so that it scrolls with them.
QPushButton* CMainDlg::AddColumnButton(const QString& text, const QString& name, int y,
                                       const QString& tip) {
  const QWidget* about = Control(ID_APP_ABOUT);
  const QRect rect =
      DialogRectToPixels(DialogUnitsOf(font()), LIVE_VIEW_X, y, LIVE_VIEW_CX, LIVE_VIEW_CY);
  auto* button = new QPushButton(text, about->parentWidget());
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setGeometry(about->x(), rect.y(), about->width(), rect.height());
  button->setToolTip(tip);
  return button;
}

void CMainDlg::AddLiveViewEntries() {
  m_liveView = std::make_unique<CLiveView>(m_relay, &m_windowState);
  m_liveView->setWindowIcon(windowIcon());
  m_liveViewPlace = std::make_unique<CWindowPlace>(m_liveView.get(), &m_windowState,
                                                   QStringLiteral("LiveView/Geometry"),
                                                   CWindowPlace::Keep::POSITION_AND_SIZE);
  if (auto* splitter = m_liveView->findChild<QSplitter*>())
    m_liveViewPlace->AddSplitter(splitter, QStringLiteral("LiveView/Splitter"));

  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
  connect(shortcut, &QShortcut::activated, this, &CMainDlg::OnLiveView);

  QPushButton* button =
      AddColumnButton(tr("Li&ve View"), QStringLiteral("liveView"), LIVE_VIEW_Y,
                      tr("Throughput, open connections and the log (Ctrl+L)"));
  connect(button, &QPushButton::clicked, this, &CMainDlg::OnLiveView);

  if (QMenu* menu = m_trayIcon.Menu()) {
    const QList<QAction*> items = menu->actions();
    auto* item = new QAction(tr("Live View"), menu);
    menu->insertAction(items.isEmpty() ? nullptr : items.last(), item);
    connect(item, &QAction::triggered, this, &CMainDlg::OnLiveView);
  }
}

void CMainDlg::AddMoreSettingsEntry() {
  m_moreSettings = new CMoreSettingsDlg(this);
  connect(m_moreSettings, &QDialog::accepted, this, &CMainDlg::OnMoreSettingsAccepted);
  connect(m_moreSettings, &CMoreSettingsDlg::testRequested, this, &CMainDlg::OnProxyTest);
  QPushButton* button = AddColumnButton(tr("Settin&gs..."),
                                        QStringLiteral("moreSettingsButton"), MORE_SETTINGS_Y,
                                        tr("Clients at a time, the proxy login"));
  connect(button, &QPushButton::clicked, this, &CMainDlg::OnMoreSettings);
  m_moreSettingsButton = button;
}

// Window-modal, so that the main dialog's timer goes on meanwhile.
void CMainDlg::OnMoreSettings() {
  const DIALOG_SETTINGS settings = ReadControls();
  m_moreSettings->Load(settings, m_login->KeptInMemory(settings));
  m_moreSettings->open();
}

// A password typed in the box goes to the store at once; where none
// answers the user learns that it lasts for this run only.
void CMainDlg::OnMoreSettingsAccepted() {
  m_written = m_moreSettings->Settings();
  const QString password = m_moreSettings->TakePassword();
  if (password.isEmpty() || m_written.proxyUser.empty()) return;
  if (!m_login->Keep(ReadControls(), password))
    QMessageBox::information(this, m_moreSettings->windowTitle(),
                             tr("No secret store answered: the proxy password is kept "
                                            "in memory for this run only."));
}

void CMainDlg::PlaceLiveView() {
  const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (shown != nullptr) {
    // The frame as the style guesses it: the window manager draws it later.
    const QSize title(0, m_liveView->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QRect frame = FirstRect(shown->availableGeometry(), m_liveView->minimumSizeHint() + title);
    m_liveView->resize(frame.size() - title);
    m_liveView->move(frame.topLeft());
  }
  if (auto* splitter = m_liveView->findChild<QSplitter*>())
    splitter->setSizes(QList<int>(std::begin(LIVE_VIEW_SHARES), std::end(LIVE_VIEW_SHARES)));
}

void CMainDlg::OnLiveView() {
  if (!m_bLiveViewPlaced) {
    m_bLiveViewPlaced = true;
    if (!m_liveViewPlace->Restore()) PlaceLiveView();
    m_liveViewPlace->RestoreSplitter();
  }
  m_liveView->showNormal();
  m_liveView->raise();
  m_liveView->activateWindow();
}
