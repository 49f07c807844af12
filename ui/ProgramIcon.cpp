/*
 * Builds one QIcon from eight PNG resources, one per size; the stopped images differ in name only
 * by "stopped-" before the size.
 */
#include "ProgramIcon.h"

#include <QString>

#include "ControlIds.h"

namespace {

constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

}  // namespace

QIcon ProgramIcon(bool running) {
  QIcon icon;
  for (int size : ICON_SIZES)
    icon.addFile(QStringLiteral(":/zarnel/icon%1-%2%3.png")
                     .arg(IDR_MAINFRAME)
                     .arg(running ? QString() : QStringLiteral("stopped-"))
                     .arg(size),
                 QSize(size, size));
  return icon;
}
