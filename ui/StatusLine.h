#pragma once
// The window's status line under the dialog's page: the pieces of
// StatusSegments joined by " · " on at most two lines, broken between
// pieces, with "…" where even two lines cannot hold them (the whole text
// is then in the tooltip, above what the arrows mean). Its height is two
// lines whatever it shows, so that the window keeps its size. UI thread only.
#include <QLabel>
#include <QStringList>

class CStatusLine : public QLabel {
 public:
  explicit CStatusLine(QWidget* parent = nullptr);

  void SetSegments(const QStringList& segments);
  // The whole line, as one: "Running · 127.0.0.1:9999 → 127.0.0.1:80 · …".
  QString FullText() const { return m_segments.join(Separator()); }
  static QString Separator();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Lay();

  QStringList m_segments;
};
