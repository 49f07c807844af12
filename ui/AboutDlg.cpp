#include "AboutDlg.h"

#include <QAbstractButton>
#include <QLabel>

#include "AboutTexts.h"
#include "ControlIds.h"
#include "Dialog100.h"
#include "DialogBuilder.h"
#include "ProgramIcon.h"

namespace {

// The product line stands out by the same share whatever the user's font size.
constexpr double TITLE_SCALE = 1.4;

void SetUpLink(CBitmapHyperLink* link, QLabel* label, const char* target, const char* text) {
  link->SetHyperLink(QString::fromUtf8(target));
  link->SetLabel(QString::fromUtf8(text));
  link->SubclassWindow(label);
  link->UsePaletteColors();
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

bool CAboutDlg::Create() {
  if (!BuildDialog(this, DIALOG_100)) return false;
  if (auto* ok = DialogControlAs<QAbstractButton>(this, IDOK))
    connect(ok, &QAbstractButton::clicked, this, [this] { done(IDOK); });
  OnInitDialog();
  return true;
}

int CAboutDlg::DoModal() {
  if (!Create()) return 0;
  return exec();
}

void CAboutDlg::reject() { done(IDCANCEL); }

QWidget* CAboutDlg::Control(int id) const { return DialogControl(this, id); }

void CAboutDlg::OnInitDialog() {
  m_fontTitle = font();
  m_fontTitle.setWeight(QFont::Bold);
  if (m_fontTitle.pointSizeF() > 0)
    m_fontTitle.setPointSizeF(m_fontTitle.pointSizeF() * TITLE_SCALE);
  else
    m_fontTitle.setPixelSize(static_cast<int>(m_fontTitle.pixelSize() * TITLE_SCALE + 0.5));
  m_staticTitle = DialogControlAs<QLabel>(this, IDC_ABOUT_TITLE);
  if (m_staticTitle != nullptr) m_staticTitle->setFont(m_fontTitle);

  SetUpLink(&m_wndWebLink, DialogControlAs<QLabel>(this, IDC_LINK), ZARNEL_ABOUT_WEB_TARGET,
            ZARNEL_WEB_LABEL);
  SetUpLink(&m_wndMailLink, DialogControlAs<QLabel>(this, IDC_MAIL_LINK), ZARNEL_MAIL_TARGET,
            ZARNEL_MAIL_LABEL);
  m_picture.SubclassWindow(DialogControlAs<QLabel>(this, IDC_APP_ICON));
  // The tray's icon set, not the 32-pixel bitmap with its colour key: whole
  // at every size, sharp at every scale.
  m_picture.SetIcon(ProgramIcon());
  // Enter ends the box unless the user moves to a link first.
  if (QWidget* ok = Control(IDOK)) ok->setFocus();
  CenterOverParent();
}

void CAboutDlg::CenterOverParent() {
  const QWidget* over = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  if (over == nullptr) return;
  move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
}
