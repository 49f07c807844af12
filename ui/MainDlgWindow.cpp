// The main dialog as a window: showing and hiding, minimising, its place
// kept between runs, the keys it ignores, and closing the program.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "AboutDlg.h"
#include "ControlIds.h"
#include "DialogBuilder.h"
#include "MainDlg.h"
#include "PageFit.h"
#include "ReportBoxes.h"
#include "Thread.h"
#include "WindowGeometry.h"
#include "WindowPlace.h"

namespace {

constexpr int CLOSE_WAIT_STEPS = 10;
constexpr uint32_t CLOSE_WAIT_STEP_MS = 100;

}  // namespace

void CMainDlg::OnCommand(int id) {
  if (id == ID_HIDE_SHOW) OnHideShow();
  if (id == ID_EXIT) OnExit();
}

// An auto radio button checks itself and unchecks the others of its group
// when clicked; setting a check state from code touches only that button.
void CMainDlg::OnRadioClicked(int id) {
  for (int other : {IDC_FILTER_ALLOW_ALL, IDC_FILTER_DENY_ALL})
    DialogControlAs<QAbstractButton>(m_page, other)->setChecked(other == id);
}

void CMainDlg::OnHideShow() {
  if (m_bHidden == 1) {
    showNormal();
    m_bHidden = 0;
  } else {
    hide();
    m_bHidden = 1;
  }
}

void CMainDlg::Raise() {
  if (m_bHidden == 1) OnHideShow();
  showNormal();
  raise();
  activateWindow();
}

void CMainDlg::OnExit() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

bool CMainDlg::OnSysCommand(int command) {
  // Without a notification-area icon a hidden window could not be brought
  // back, so minimising then iconises as usual.
  if ((command & 0xFFF0) != SC_MINIMIZE || !m_trayIcon.IsAdded()) return false;
  setWindowState(windowState() & ~Qt::WindowMinimized);
  hide();
  m_bHidden = 1;
  return true;
}

void CMainDlg::Minimize() {
  if (!OnSysCommand(SC_MINIMIZE)) showMinimized();
}

void CMainDlg::changeEvent(QEvent* event) {
  CPageTemplate::changeEvent(event);
  // The window manager has iconised the window already; hide it instead
  // once this state change is over.
  if (event->type() == QEvent::WindowStateChange && isMinimized())
    QMetaObject::invokeMethod(this, [this] { OnSysCommand(SC_MINIMIZE); }, Qt::QueuedConnection);
}

void CMainDlg::showEvent(QShowEvent* event) {
  CPageTemplate::showEvent(event);
  if (m_bFitted) return;
  m_bFitted = true;
  // Its size is the page's: only where it was comes back.
  m_place = std::make_unique<CWindowPlace>(this, &m_windowState, QStringLiteral("MainWindow/Geometry"),
                                          CWindowPlace::Keep::POSITION);
  m_bPlaceRestored = m_place->Restore();
  // The window manager's frame is known only once the window is shown.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QRect area = screen()->availableGeometry();
        const QRect frame = frameGeometry();
        if (area.contains(frame)) return;
        // A remembered place stays as near as the frame lets it.
        const QRect inside = KeptOnScreens(frame, {area});
        if (m_bPlaceRestored && inside.size() == frame.size())
          move(inside.topLeft());
        else
          FitToScreen(this, m_host);
      },
      Qt::QueuedConnection);
}

void CMainDlg::OnAppAbout() {
  QWidget* active = QApplication::activeWindow();
  CAboutDlg about(active != nullptr ? active : this);
  about.DoModal();
}

void CMainDlg::OnTrayNotify(int id, int mouseMessage) { m_trayIcon.HandleNotify(id, mouseMessage); }

void CMainDlg::OnClose() {
  // An engine thread waiting on an open box must not hold up its own stop.
  CloseReportBoxes();
  if (m_relay.Counters().running != 0) {
    EnableControl(IDC_STOP, false);
    m_relay.Stop();
    for (int i = 0; i < CLOSE_WAIT_STEPS && m_relay.Counters().running != 0; ++i)
      SleepMs(CLOSE_WAIT_STEP_MS);
  }
  SaveSettings();
  // This window's place is kept as it hides; the live view may be open.
  if (m_liveViewPlace != nullptr) m_liveViewPlace->Save();
  m_timer.stop();
  m_trayIcon.RemoveIcon();
  hide();
  emit quitRequested(0);
}

void CMainDlg::closeEvent(QCloseEvent* event) {
  if (AskBeforeQuit()) {
    event->ignore();
    return;
  }
  OnClose();
  event->accept();
}

// No Cancel: Esc does nothing. Enter presses the push button that has the
// focus, or else the default one (Start), which does nothing while it is
// disabled; the filter edit takes Enter as a new line before this.
void CMainDlg::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    event->accept();
    return;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Qt moves the default mark as the focus moves; the template's default
    // button is the one made auto-default.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    for (QPushButton* other : findChildren<QPushButton*>())
      if (button == nullptr && other->autoDefault()) button = other;
    if (button != nullptr) button->click();
    event->accept();
    return;
  }
  CPageTemplate::keyPressEvent(event);
}

void CMainDlg::reject() {}
