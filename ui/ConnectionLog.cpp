#include "ConnectionLog.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>

CConnectionLog::CConnectionLog(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Nothing to undo in a log; an undo stack would only grow.
  setUndoRedoEnabled(false);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void CConnectionLog::AddNewest(const QString& lines, int count) {
  if (count <= 0) return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(m_lines == 0 ? lines : lines + QLatin1Char('\n'));
  m_lines += count;
  if (m_lines <= KEPT_LINES) return;
  // Cut from the line end before the first line too many to the end.
  cursor.setPosition(document()->findBlockByNumber(KEPT_LINES).position() - 1);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  m_lines = KEPT_LINES;
}
