#include "DialogBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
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

#include "ControlIds.h"

namespace {

int Scale(int value, double base, int divisor) {
  return static_cast<int>(value * base / divisor + 0.5);
}

// The width of a text as drawn, its mnemonic marker shown as an underline.
int ShownWidth(const QFontMetrics& metrics, const QString& text) {
  return metrics.horizontalAdvance(WithoutMnemonic(text));
}

// The width a control needs to show `text` whole; 0 where the text may
// wrap or change.
int NeededWidth(QWidget* widget, const DIALOG_CONTROL& control, const QString& text) {
  if ((control.style & STYLE_MULTILINE) || control.kind == CTL_PICTURE) return 0;
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return ShownWidth(label->fontMetrics(), text);
  auto* button = qobject_cast<QAbstractButton*>(widget);
  if (button == nullptr) return 0;
  const QString shown = button->text();
  button->setText(text);
  const int width = button->sizeHint().width();
  button->setText(shown);
  return width;
}

// A left-aligned label or a check box may take the free space to its
// right for a longer translation; other controls keep their place.
bool MayGrow(const DIALOG_CONTROL& control) {
  return (control.kind == CTL_LABEL && (control.style & (STYLE_RIGHT | STYLE_CENTER)) == 0) ||
         (control.kind == CTL_CHECK && (control.style & STYLE_MULTILINE) == 0);
}

// The width in dialog units a control may grow to: up to the nearest
// control to its right in the rows it spans (less a gap), else to the
// dialog's right edge less the margin the template keeps on the left.
int RoomBeside(const DIALOG_TEMPLATE& dialog, const DIALOG_CONTROL& control) {
  constexpr int GAP = 2;
  int margin = control.x;
  for (size_t i = 0; i < dialog.count; ++i) margin = std::min(margin, dialog.controls[i].x);
  int limit = dialog.cx - margin;
  for (size_t i = 0; i < dialog.count; ++i) {
    const DIALOG_CONTROL& other = dialog.controls[i];
    const bool beside = other.x > control.x && other.y < control.y + control.cy &&
                        other.y + other.cy > control.y;
    if (beside) limit = std::min(limit, other.x - GAP);
  }
  return std::max(limit - control.x, control.cx);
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

QString WidgetText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  return QString();
}

// A template's text in the user's language; one that is no text in words
// (a number, an address) has no translation and stays.
QString Translated(const char* text) {
  return *text == '\0' ? QString() : QCoreApplication::translate(RESOURCE_TEXT_CONTEXT, text);
}

QWidget* MakeControl(QWidget* parent, const DIALOG_CONTROL& control, const QString& text) {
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
  std::vector<int> wanted(dialog.count, 0);  // a translation's width in pixels, where it may grow
  double widen = 1.0;
  for (size_t i = 0; i < dialog.count; ++i) {
    const DIALOG_CONTROL& control = dialog.controls[i];
    QWidget* widget = MakeControl(parent, control, Translated(control.text));
    if (widget == nullptr) return false;
    widgets.push_back(widget);
    const int width = DialogRectToPixels(units, control.x, control.y, control.cx, control.cy).width();
    if (width <= 0) continue;
    // The unit fits the English texts to their rectangles, so the layout
    // is the same in every language where the translations fit beside.
    // One pixel more than a text, against rounding of the widened rectangle.
    const int source = NeededWidth(widget, control, QString::fromUtf8(control.text));
    if (source > 0) widen = std::max(widen, (source + 1) / static_cast<double>(width));
    const int shown = NeededWidth(widget, control, WidgetText(widget));
    if (shown <= 0) continue;
    const int room = MayGrow(control)
                         ? DialogRectToPixels(units, control.x, control.y, RoomBeside(dialog, control),
                                              control.cy).width()
                         : width;
    widen = std::max(widen, (shown + 1) / static_cast<double>(room));
    if (MayGrow(control)) wanted[i] = shown + 1;
  }
  units.baseX *= widen;
  for (size_t i = 0; i < dialog.count; ++i) {
    const DIALOG_CONTROL& control = dialog.controls[i];
    QWidget* widget = widgets[i];
    QRect rect = DialogRectToPixels(units, control.x, control.y, control.cx, control.cy);
    if (wanted[i] > rect.width()) {
      const int room =
          DialogRectToPixels(units, control.x, control.y, RoomBeside(dialog, control), control.cy).width();
      rect.setWidth(std::min(wanted[i], room));
    }
    if (control.style & STYLE_MULTILINE)
      WrapMarkLabel(qobject_cast<QAbstractButton*>(widget), rect.width());
    // A list's rectangle includes its drop-down part; the closed box is as tall as it needs.
    if (control.kind == CTL_LIST) rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
    if (control.id != -1) widget->setObjectName(QString::number(control.id));
    widget->setGeometry(rect);
    widget->setEnabled((control.style & STYLE_DISABLED) == 0);
  }
  SetBuddies(dialog, widgets);
  parent->setWindowTitle(Translated(dialog.caption));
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
