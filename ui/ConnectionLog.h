#pragma once
// The log of ended pairs: read-only text, newest line first, the last
// KEPT_LINES kept. Lines can be selected and copied (Ctrl+C, or Copy in
// the context menu). UI thread only.
#include <QPlainTextEdit>

class CConnectionLog : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int KEPT_LINES = 1000;

  explicit CConnectionLog(QWidget* parent = nullptr);

  // `lines`: `count` lines, newest first, separated by '\n' (none after
  // the last); they go above the lines already shown.
  void AddNewest(const QString& lines, int count);
  int LineCount() const { return m_lines; }

 private:
  int m_lines = 0;
};
