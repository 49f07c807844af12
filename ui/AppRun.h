#pragma once
// The program's one window from creation to the end of its event loop.
// Needs a QApplication; returns the loop's exit code, 0 when the main
// dialog cannot be created or another instance on the same settings file
// raised its window instead, 1 when that instance does not answer.
int Run();
