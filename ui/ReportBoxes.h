#pragma once
// The engine's reports as error boxes in the window. A report made on an
// engine thread opens its box on the UI thread and the reporting thread
// waits until the box is closed; several boxes may be open at once. The
// boxes belong to the owner window, centred over it, and stay on top while
// it is hidden; under the report's text a line says what to check, for the
// place the run was given (ReportHints).
//
// Once CloseReportBoxes has run, every open box is closed, every waiting
// reporter is released, and later reports go to standard error without
// waiting, so that shutting the window down never waits on a box.

#include "ReportHints.h"

class QWidget;

// UI thread: reports open boxes owned by `owner` (may be null) from now on.
void InstallReportBoxes(QWidget* owner = nullptr);
// UI thread: the place the hints of the next reports name.
void SetReportPlace(const REPORT_PLACE& place);
// UI thread: closes the open boxes and stops opening new ones.
void CloseReportBoxes();
// UI thread: the boxes open now.
int OpenReportBoxCount();
