#include "DialogBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <vector>

namespace {

int Scale(int value, double base, int divisor) {
  return static_cast<int>(value * base / divisor + 0.5);
}

// The width of a text as drawn, its mnemonic marker shown as an underline.
int ShownWidth(const QFontMetrics& metrics, const QString& text) {
  return metrics.horizontalAdvance(WithoutMnemonic(text));
}

// The width a control's fixed text needs; 0 where the text may wrap or change.
int NeededWidth(const QWidget* widget, const DIALOG_CONTROL& control) {
  if ((control.style & STYLE_MULTILINE) || control.kind == CTL_PICTURE) return 0;
  if (const auto* label = qobject_cast<const QLabel*>(widget))
    return ShownWidth(label->fontMetrics(), label->text());
  if (qobject_cast<const QAbstractButton*>(widget) != nullptr) return widget->sizeHint().width();
  return 0;
}

QWidget* MakeLabel(QWidget* parent, const DIALOG_CONTROL& control, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  Qt::Alignment horizontal = (control.style & STYLE_RIGHT)    ? Qt::AlignRight
                             : (control.style & STYLE_CENTER) ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
  label->setAlignment(horizontal | Qt::AlignTop);
  return label;
}

// Wraps a check box's or radio button's label to the space beside its mark.
void WrapMarkLabel(QAbstractButton* button, int width) {
  QStyleOptionButton option;
  option.initFrom(button);
  const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
  QStyle* style = button->style();
  int mark = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                                &option, button) +
             style->pixelMetric(
                 radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                 &option, button);
  button->setText(WrapLabel(button->text(), button->font(), width - mark));
}

QWidget* MakeControl(QWidget* parent, const DIALOG_CONTROL& control) {
  const QString text = QString::fromUtf8(control.text);
  switch (control.kind) {
    case CTL_LABEL:
      return MakeLabel(parent, control, text);
    case CTL_EDIT:
      return new QLineEdit(text, parent);
    case CTL_MULTILINE_EDIT: {
      auto* edit = new QPlainTextEdit(text, parent);
      edit->setLineWrapMode(QPlainTextEdit::NoWrap);
      edit->setTabChangesFocus(true);
      if (control.style & STYLE_VSCROLL) edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      return edit;
    }
    case CTL_LIST:
      return new QComboBox(parent);
    case CTL_CHECK:
      return new QCheckBox(text, parent);
    case CTL_RADIO: {
      // Radio buttons are set one by one like any check state; the dialog
      // itself keeps a click exclusive.
      auto* radio = new QRadioButton(text, parent);
      radio->setAutoExclusive(false);
      return radio;
    }
    case CTL_BUTTON: {
      auto* button = new QPushButton(text, parent);
      const bool isDefault = (control.style & STYLE_DEFAULT) != 0;
      button->setAutoDefault(isDefault);
      button->setDefault(isDefault);
      return button;
    }
    case CTL_GROUP:
      return new QGroupBox(text, parent);
    case CTL_PICTURE:
      return MakeLabel(parent, control, text);
  }
  return nullptr;
}

// A label with a mnemonic moves the focus to the first field after it (an
// edit or a list, as the labels stand before their fields in tab order).
void SetBuddies(const DIALOG_TEMPLATE& dialog, const std::vector<QWidget*>& widgets) {
  for (size_t i = 0; i < dialog.count; ++i) {
    auto* label = qobject_cast<QLabel*>(widgets[i]);
    if (dialog.controls[i].kind != CTL_LABEL || label == nullptr ||
        !QString::fromUtf8(dialog.controls[i].text).contains(QLatin1Char('&')))
      continue;
    for (size_t j = i + 1; j < dialog.count; ++j) {
      const CONTROL_KIND kind = dialog.controls[j].kind;
      if (kind == CTL_EDIT || kind == CTL_MULTILINE_EDIT || kind == CTL_LIST) {
        label->setBuddy(widgets[j]);
        break;
      }
    }
  }
}

}  // namespace

DIALOG_UNITS DialogUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {static_cast<double>((letters / 26 + 1) / 2), metrics.height()};
}

QRect DialogRectToPixels(const DIALOG_UNITS& units, int x, int y, int cx, int cy) {
  // Corners, not sizes, are converted, so that neighbours never overlap by rounding.
  const int left = Scale(x, units.baseX, 4);
  const int top = Scale(y, units.baseY, 8);
  return QRect(left, top, Scale(x + cx, units.baseX, 4) - left, Scale(y + cy, units.baseY, 8) - top);
}

bool BuildDialog(QWidget* parent, const DIALOG_TEMPLATE& dialog) {
  DIALOG_UNITS units = DialogUnitsOf(parent->font());
  std::vector<QWidget*> widgets;
  double widen = 1.0;
  for (size_t i = 0; i < dialog.count; ++i) {
    const DIALOG_CONTROL& control = dialog.controls[i];
    QWidget* widget = MakeControl(parent, control);
    if (widget == nullptr) return false;
    widgets.push_back(widget);
    const int width = DialogRectToPixels(units, control.x, control.y, control.cx, control.cy).width();
    // One pixel more than the text, against rounding of the widened rectangle.
    const int needed = NeededWidth(widget, control);
    if (width > 0 && needed > 0) widen = std::max(widen, (needed + 1) / static_cast<double>(width));
  }
  units.baseX *= widen;
  for (size_t i = 0; i < dialog.count; ++i) {
    const DIALOG_CONTROL& control = dialog.controls[i];
    QWidget* widget = widgets[i];
    QRect rect = DialogRectToPixels(units, control.x, control.y, control.cx, control.cy);
    if (control.style & STYLE_MULTILINE)
      WrapMarkLabel(qobject_cast<QAbstractButton*>(widget), rect.width());
    // A list's rectangle includes its drop-down part; the closed box is as tall as it needs.
    if (control.kind == CTL_LIST) rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
    if (control.id != -1) widget->setObjectName(QString::number(control.id));
    widget->setGeometry(rect);
    widget->setEnabled((control.style & STYLE_DISABLED) == 0);
  }
  SetBuddies(dialog, widgets);
  parent->setWindowTitle(QString::fromUtf8(dialog.caption));
  parent->setFixedSize(DialogRectToPixels(units, 0, 0, dialog.cx, dialog.cy).size());
  return true;
}

QWidget* DialogControl(const QWidget* parent, int id) {
  return parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QString WithoutMnemonic(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;  // "&&" shows one
    shown += text[i];
  }
  return shown;
}

QString WrapLabel(const QString& text, const QFont& font, int width) {
  QFontMetrics metrics(font);
  QStringList lines;
  QString line;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    if (!line.isEmpty() && ShownWidth(metrics, candidate) > width) {
      lines << line;
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines.join(QLatin1Char('\n'));
}
