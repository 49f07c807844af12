#pragma once
// The About box (template 100): the product line in a bold title font, the
// web and mail links, the program's icon drawn whole, and OK. Modal; OK, Esc and the close box end it. UI thread only.
#include <QDialog>
#include <QFont>

#include "BitmapHyperLink.h"
#include "IconStatic.h"

class QLabel;

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // Builds the controls and initialises them: false when that fails.
  bool Create();
  // Create, then runs the box until it ends; its result (IDOK or IDCANCEL),
  // or 0 when it could not be built.
  int DoModal();

  QWidget* Control(int id) const;
  const CBitmapHyperLink& WebLink() const { return m_wndWebLink; }
  const CBitmapHyperLink& MailLink() const { return m_wndMailLink; }
  const CIconStatic& Picture() const { return m_picture; }

 protected:
  // Esc and the close box end the box as Cancel.
  void reject() override;

 private:
  void OnInitDialog();
  void CenterOverParent();

  QFont m_fontTitle;
  QLabel* m_staticTitle = nullptr;
  CBitmapHyperLink m_wndWebLink;
  CBitmapHyperLink m_wndMailLink;
  CIconStatic m_picture;
};
