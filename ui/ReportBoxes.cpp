/*
 * Shows engine reports as message boxes and holds the reporting thread until its box is dealt
 * with. PresentInBox runs on the reporting thread: it queues OpenBox to the UI thread and sleeps
 * on a condition variable until the report is done or the boxes are shut down. The lock guards
 * g_open and each report's done flag; the box list, owner and place have no lock and belong to the
 * UI thread. InstallReportBoxes must run before reports can open boxes.
 */
#include "ReportBoxes.h"

#include <QCoreApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "ReportPresenter.h"

namespace {

struct PENDING_REPORT {
  QString caption;
  QString text;
  bool done = false;
};

std::mutex g_lock;
std::condition_variable g_acknowledged;
bool g_open = false;  // boxes may be opened
QList<QPointer<QMessageBox>> g_boxes;  // UI thread only
QPointer<QWidget> g_owner;              // UI thread only
REPORT_PLACE g_place;                   // UI thread only

// One condition variable serves every waiting reporter, so all are woken and each checks its own
// report.
void Acknowledge(const std::shared_ptr<PENDING_REPORT>& report) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    report->done = true;
  }
  g_acknowledged.notify_all();
}

QMessageBox* MakeBox(const PENDING_REPORT& report) {
  auto* box = new QMessageBox(QMessageBox::Critical, report.caption, report.text, QMessageBox::Ok, g_owner);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(ReportHint(report.text, g_place));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  // Over a window hidden in the tray a box could open behind others (set
  // after the modality, which resets the flags).
  if (g_owner == nullptr || !g_owner->isVisible()) box->setWindowFlag(Qt::WindowStaysOnTopHint);
  return box;
}

void OpenBox(const std::shared_ptr<PENDING_REPORT>& report) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // A report queued before shutdown may arrive after it; its reporter has then been released, so
    // no box is made.
    if (!g_open || report->done) return;
  }
  QMessageBox* box = MakeBox(*report);
  QObject::connect(box, &QDialog::finished, box, [report] { Acknowledge(report); });
  // A box can be destroyed without finishing, for instance along with its owner window; without
  // this its reporter would go on waiting. Acknowledging twice does no harm.
  QObject::connect(box, &QObject::destroyed, [report] { Acknowledge(report); });
  g_boxes.removeAll(nullptr);
  g_boxes.append(box);
  box->show();
}

void PrintReport(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

void PresentInBox(const char* caption, const char* text) {
  QCoreApplication* app = QCoreApplication::instance();
  auto report = std::make_shared<PENDING_REPORT>();
  report->caption = QString::fromLocal8Bit(caption);
  report->text = QString::fromLocal8Bit(text);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_open || app == nullptr) {
      PrintReport(caption, text);
      return;
    }
  }
  if (QThread::currentThread() == app->thread()) {
    // Waiting here would keep the box from ever opening.
    std::unique_ptr<QMessageBox> box(MakeBox(*report));
    // The unique_ptr deletes this box, so deletion on close must be off or it would be deleted
    // twice.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->exec();
    return;
  }
  QMetaObject::invokeMethod(app, [report] { OpenBox(report); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> hold(g_lock);
  // The predicate is tested before sleeping, so an acknowledgement or a shutdown that came first
  // is not missed.
  g_acknowledged.wait(hold, [&] { return report->done || !g_open; });
  report->done = true;  // a box still queued for it never opens
}

}  // namespace

void InstallReportBoxes(QWidget* owner) {
  g_owner = owner;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_open = true;
  }
  SetReportPresenter(PresentInBox);
}

void SetReportPlace(const REPORT_PLACE& place) { g_place = place; }

void CloseReportBoxes() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_open = false;
  }
  // Reporters are woken through g_open, without waiting for their boxes to close.
  g_acknowledged.notify_all();
  const QList<QPointer<QMessageBox>> boxes = g_boxes;
  g_boxes.clear();
  for (const QPointer<QMessageBox>& box : boxes)
    if (box) box->close();
}

int OpenReportBoxCount() {
  int count = 0;
  for (const QPointer<QMessageBox>& box : g_boxes)
    if (box && box->isVisible()) ++count;
  return count;
}
