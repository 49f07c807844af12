/*
 * Picks a line of advice for an engine report and fills in the addresses and ports of the run.
 * SplitReport cuts the text into a message and an error number, ReportHint looks for the first
 * table row that fits both, and the row's translated text has its placeholders replaced from the
 * REPORT_PLACE. Text that does not split, a report without a row, and a placeholder without a
 * value each give an empty string, which means no hint.
 */
#include "ReportHints.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cerrno>
#include <iterator>

namespace {

constexpr int ANY_CODE = -1;

// In the hints: %1 Port In, %2 the bind address, %3 Address Out, %4 Port
// Out, %5 the proxy.
struct REPORT_HINT {
  // Compared as a whole with the message part of the report, so it must match the engine's English
  // wording exactly.
  const char* message;  // null: any report with this code
  int code;             // ANY_CODE: any code of this report
  const char* hint;
};

// Only marked for translation here; the lookup happens in ReportHint, so the language in force at
// that moment is used.
const char* const PORT_TAKEN = QT_TRANSLATE_NOOP(
    "ReportHints",
    "Port %1 on %2 is taken by another program: choose another Port In, or stop the other program.");
const char* const SHORT_OF_MEMORY = QT_TRANSLATE_NOOP(
    "ReportHints", "The machine is short of memory: lower Max clients at a time or the Buffer Size.");

// The first row that matches wins: a report's own rows before those of
// any report.
const REPORT_HINT HINTS[] = {
    {"bind() failed", EADDRINUSE, PORT_TAKEN},
    {"listen() failed", EADDRINUSE, PORT_TAKEN},
    {"bind() failed", EACCES,
     QT_TRANSLATE_NOOP("ReportHints",
                       "Port %1 is below 1024, which only a privileged program may listen on: "
                       "choose a Port In of 1024 or more.")},
    {"bind() failed", EADDRNOTAVAIL,
     QT_TRANSLATE_NOOP("ReportHints",
                       "%2 is not an address of this machine: choose another Bind Address.")},
    {"Failed to create listen socket", EAFNOSUPPORT,
     QT_TRANSLATE_NOOP("ReportHints",
                       "IPv6 is off on this machine, so %2 cannot be listened on: choose an IPv4 "
                       "Bind Address.")},
    {"SOCKS4 cannot carry an IPv6 Address Out", ANY_CODE,
     QT_TRANSLATE_NOOP("ReportHints",
                       "Address Out %3 is an IPv6 address, which SOCKS4 cannot name: choose "
                       "SOCKS5, or an IPv4 Address Out.")},
    {nullptr, EMFILE,
     QT_TRANSLATE_NOOP("ReportHints",
                       "Zarnel may open no more files: raise its limit of open files (ulimit -n) "
                       "or lower Max clients at a time.")},
    {nullptr, ENFILE,
     QT_TRANSLATE_NOOP("ReportHints",
                       "The system may open no more files: close other programs, or raise its "
                       "limit (fs.file-max).")},
    {nullptr, ENOMEM, SHORT_OF_MEMORY},
    {nullptr, ENOBUFS, SHORT_OF_MEMORY},
};

}  // namespace

bool SplitReport(const QString& text, QString* message, int* code) {
  // The first group is greedy, so the last colon followed by a number splits the text: "a: 5 b: 98
  // c" gives the message "a: 5 b" and the code 98. Dots match line breaks too, so a report of
  // several lines can still split.
  static const QRegularExpression numbered(QStringLiteral("^(.*): (\\d+)(?: .*)?$"),
                                           QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression unspecified(QStringLiteral("^(.*): Unspecified error$"),
                                              QRegularExpression::DotMatchesEverythingOption);
  if (const QRegularExpressionMatch match = numbered.match(text); match.hasMatch()) {
    *message = match.captured(1);
    *code = match.captured(2).toInt();
    return true;
  }
  if (const QRegularExpressionMatch match = unspecified.match(text); match.hasMatch()) {
    *message = match.captured(1);
    *code = 0;
    return true;
  }
  return false;
}

QString ReportHint(const QString& text, const REPORT_PLACE& place) {
  QString message;
  int code = 0;
  if (!SplitReport(text, &message, &code)) return QString();
  for (const REPORT_HINT& row : HINTS) {
    if (row.message != nullptr && message != QLatin1String(row.message)) continue;
    // ANY_CODE is -1, which the digits-only pattern cannot yield, so it never collides with a
    // reported number.
    if (row.code != ANY_CODE && row.code != code) continue;
    const QString hint = QCoreApplication::translate("ReportHints", row.hint);
    // Before any Start there is no place to name.
    auto port = [](uint16_t value) { return value == 0 ? QString() : QString::number(value); };
    // The order is the placeholder numbering: values[0] is %1 and values[4] is %5.
    const QString values[] = {port(place.portIn), place.bindAddress, place.addressOut, port(place.portOut),
                              place.proxy};
    // In one pass: a value is never read for placeholders ("fe80::1%2").
    QString filled;
    for (qsizetype i = 0; i < hint.size(); ++i) {
      // Just one digit is read, so "%12" would be %1 followed by "2". A percent sign with anything
      // but 1 to 5 after it is copied as it stands.
      const int n = i + 1 < hint.size() ? hint[i + 1].digitValue() : -1;
      if (hint[i] == QLatin1Char('%') && n >= 1 && n <= static_cast<int>(std::size(values))) {
        if (values[n - 1].isEmpty()) return QString();
        filled += values[n - 1];
        ++i;
      } else {
        filled += hint[i];
      }
    }
    return filled;
  }
  return QString();
}
