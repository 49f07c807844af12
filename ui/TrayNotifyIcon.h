#pragma once
// The notification-area icon of the main dialog, with the menu commands
// ID_HIDE_SHOW and ID_EXIT sent back to it as command(id).
//
// No icon is added yet: Create reports that none was, and the dialog then
// lets minimising iconise the window so that it can never be lost.
#include <QIcon>
#include <QObject>
#include <QString>

class QWidget;

class CTrayNotifyIcon : public QObject {
  Q_OBJECT

 public:
  // True when the icon was added to the notification area.
  bool Create(QWidget* owner, int id, const QString& tip, const QIcon& icon);
  void RemoveIcon();
  bool IsAdded() const { return m_bCreated; }

 signals:
  void command(int id);

 private:
  bool m_bCreated = false;
  QWidget* m_pOwner = nullptr;
};
