/*
 * Turns a STATUS_FACTS snapshot into translated text for the status line and the tray tip. The
 * small functions each word one fact, and StatusSegments and TrayTipText choose among them by
 * state. StatusSegments returns separate pieces so that the caller can break lines between them,
 * while TrayTipText joins its own into one string. Nothing is kept between calls.
 */
#include "StatusText.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

#include "PairWords.h"
#include "RelayServer.h"

namespace {

QString Std(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString RouteText(const STATUS_FACTS& facts) {
  const QString destination = Std(facts.route.destination);
  // Either sign of a direct route is enough: no proxy type, or no proxy address to show.
  if (facts.proxyType == PROXY_NONE || facts.route.proxy.empty())
    return QCoreApplication::translate("Status", "%1 → %2").arg(facts.listen, destination);
  return QCoreApplication::translate("Status", "%1 → %2 via %3 %4")
      .arg(facts.listen, destination, RouteWords(facts.proxyType), Std(facts.route.proxy));
}

// The singular apart: English has no numerus translation of its own.
QString ConnectionsText(int connections) {
  if (connections == 1) return QCoreApplication::translate("Status", "1 connection");
  return QCoreApplication::translate("Status", "%n connections", nullptr, connections);
}

QString ExactBytesText(uint64_t bytes) {
  // The singular has its own text here too, since "%1 bytes" is a plain replacement with no plural
  // forms.
  if (bytes == 1) return QCoreApplication::translate("Status", "1 byte");
  return QCoreApplication::translate("Status", "%1 bytes").arg(Std(GroupedDigits(bytes)));
}

QString RatesText(uint64_t inPerSecond, uint64_t outPerSecond) {
  return QCoreApplication::translate("Status", "↓%1 ↑%2")
      .arg(Std(FormatRate(inPerSecond)), Std(FormatRate(outPerSecond)));
}

QString FailuresText(uint64_t failed, const QString& last) {
  if (failed == 0) return QString();
  // Qt's plural count is an int, so a larger total is capped: 5,000,000,000 would show as
  // 2147483647 instead of wrapping to a wrong or negative number.
  const int count = static_cast<int>(std::min<uint64_t>(failed, std::numeric_limits<int>::max()));
  return QCoreApplication::translate("Status", "%n failed (last: %1)", nullptr, count).arg(last);
}

QString StatusLegend() {
  return QCoreApplication::translate(
      "Status",
      "↓ in: bytes received from clients per second; ↑ out: bytes sent to clients per second.\n"
      "Failed: connections of this run that could not be made or were refused or reset.");
}

QStringList StatusSegments(const STATUS_FACTS& facts) {
  QStringList segments;
  switch (facts.state) {
    case STATUS_STOPPED: segments << QCoreApplication::translate("Status", "Stopped"); break;
    case STATUS_RUNNING: segments << QCoreApplication::translate("Status", "Running"); break;
    case STATUS_STOPPING: segments << QCoreApplication::translate("Status", "Stopping"); break;
  }
  // Route, connections and rates appear while stopping too, as connections may still be open then.
  if (facts.state != STATUS_STOPPED)
    segments << RouteText(facts) << ConnectionsText(facts.connections)
             << RatesText(facts.inPerSecond, facts.outPerSecond);
  // Failures do not depend on the state, so those of a run stay visible after it stops for as long
  // as the facts carry them.
  if (facts.failed > 0) segments << FailuresText(facts.failed, facts.lastFailure);
  return segments;
}

QString TrayTipText(const STATUS_FACTS& facts) {
  QStringList parts;
  if (facts.state == STATUS_STOPPED) parts << QCoreApplication::translate("Status", "stopped");
  if (facts.state == STATUS_STOPPING) parts << QCoreApplication::translate("Status", "stopping");
  // The tip is shorter than the status line: a running relay is shown by its figures alone,
  // without the word or the route, and a stopping one by its word without figures.
  if (facts.state == STATUS_RUNNING)
    parts << ConnectionsText(facts.connections) << RatesText(facts.inPerSecond, facts.outPerSecond);
  if (facts.failed > 0) parts << FailuresText(facts.failed, facts.lastFailure);
  const QString separator = QCoreApplication::translate("Status", ", ");
  return QCoreApplication::translate("Status", "Zarnel — %1").arg(parts.join(separator));
}
