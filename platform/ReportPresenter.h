#pragma once
// Where the engine's reports go. The presenter shows the caption and the
// one-line text and returns only when the report has been acknowledged; it
// is called from engine threads, several at a time. Without an installed
// presenter reports go to standard error.

using ReportPresenter = void (*)(const char* caption, const char* text);

// Installs a presenter (null restores standard error). Install before a run starts.
void SetReportPresenter(ReportPresenter presenter);
void PresentReport(const char* caption, const char* text);
