#pragma once
// What to check after one of the engine's reports: a line that names the
// port or the host of the run and what to do, shown under the report's own
// text, which stays as it is. Chosen from a table by the report's message
// and its error number. UI thread only.
#include <QString>

#include <cstdint>

// Where the run was to listen and relay to, as Start took it.
struct REPORT_PLACE {
  QString bindAddress;  // "127.0.0.1", "::1"
  uint16_t portIn = 0;
  QString addressOut;
  uint16_t portOut = 0;
  QString proxy;  // "127.0.0.1:1080"; empty when direct
};

// A report's text, "bind() failed: 98 Address already in use", as its
// message and error number ("Unspecified error" is 0); false when the
// text carries no number.
bool SplitReport(const QString& text, QString* message, int* code);
// The hint for the report, or empty where the table has none or the
// place lacks what it would name.
QString ReportHint(const QString& text, const REPORT_PLACE& place);
