#pragma once
// The program's icon at every size it is drawn in (16 to 256 pixels), in
// colour, or greyed for the tray while the relay is stopped. UI thread only.
#include <QIcon>

QIcon ProgramIcon(bool running = true);
