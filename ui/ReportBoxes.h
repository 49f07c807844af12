#pragma once
// The engine's reports as error boxes in the window. A report made on an
// engine thread opens its box on the UI thread and the reporting thread
// waits until the box is closed; several boxes may be open at once.
//
// Once CloseReportBoxes has run, every open box is closed, every waiting
// reporter is released, and later reports go to standard error without
// waiting, so that shutting the window down never waits on a box.

// UI thread: reports open boxes from now on.
void InstallReportBoxes();
// UI thread: closes the open boxes and stops opening new ones.
void CloseReportBoxes();
// UI thread: the boxes open now.
int OpenReportBoxCount();
