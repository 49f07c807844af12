#pragma once
// Widgets from a dialog template. Rectangles in dialog units become pixels
// through the dialog font: x * average character width / 4 and
// y * character height / 8, so the layout keeps its proportions with any
// font. The rectangles were drawn tight for another face, so the width unit
// grows until every fixed English text fits its rectangle: nothing clips,
// and the dialog only gets wider. The texts are shown translated; a longer
// translation of a left-aligned label or a check box takes the free space
// to its right, and widens the unit only where that space is short. Each
// control with a number carries it as its object name.
#include <QRect>
#include <QString>

#include "DialogTemplate.h"

class QFont;
class QWidget;

struct DIALOG_UNITS {
  double baseX;  // average character width in pixels (or more, see above)
  int baseY;     // character height in pixels
};

DIALOG_UNITS DialogUnitsOf(const QFont& font);
QRect DialogRectToPixels(const DIALOG_UNITS& units, int x, int y, int cx, int cy);

// Creates every control of `dialog` as a child of `parent` and sizes
// `parent` to the dialog: false when the template holds an unknown kind.
bool BuildDialog(QWidget* parent, const DIALOG_TEMPLATE& dialog);

// The control numbered `id` on `parent`, or null.
QWidget* DialogControl(const QWidget* parent, int id);
template <class T>
T* DialogControlAs(const QWidget* parent, int id) {
  return qobject_cast<T*>(DialogControl(parent, id));
}

// `text` as drawn: a mnemonic's "&" is an underline, "&&" one "&".
QString WithoutMnemonic(const QString& text);

// A button label broken into lines that fit `width` pixels.
QString WrapLabel(const QString& text, const QFont& font, int width);
