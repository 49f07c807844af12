#pragma once
// The program's one window from creation to the end of its event loop.
// Needs a QApplication; returns the loop's exit code, or 0 when the main
// dialog cannot be created.
int Run();
