#pragma once
// One window's place kept in the window state: saved whenever the window
// hides (the main dialog hides on its way to the tray and on quitting),
// put back before it is first shown if it still lies on a screen. With a
// splitter, that splitter's shares too. UI thread only.
#include <QObject>
#include <QPointer>
#include <QString>

class CWindowState;
class QSplitter;
class QWidget;

class CWindowPlace : public QObject {
 public:
  // A dialog drawn at its template's size keeps only its position.
  enum class Keep { POSITION, POSITION_AND_SIZE };

  // `state` may be null (nothing kept); it and `window` outlive this
  // (the window hides as it is destroyed: this must be gone by then).
  CWindowPlace(QWidget* window, CWindowState* state, const QString& key, Keep keep);

  void AddSplitter(QSplitter* splitter, const QString& key);

  // The remembered place, if it is still (mostly) on a screen, moved
  // wholly onto it: false, and the window untouched, when there is none.
  bool Restore();
  // The splitter's remembered shares: false when there are none.
  bool RestoreSplitter();
  // Into the state file, if the window has been shown in this run.
  void Save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_window;
  CWindowState* m_state;
  QString m_key;
  Keep m_keep;
  QPointer<QSplitter> m_splitter;
  QString m_splitterKey;
  bool m_shown = false;
};
