#pragma once
// Dialog templates as data: each control with its number, kind, text and
// rectangle in dialog units (x, y, width, height), in tab order. The window
// code builds the widgets from these tables and finds them by number.
#include <cstddef>

enum CONTROL_KIND {
  CTL_LABEL,           // static text
  CTL_EDIT,            // single-line edit
  CTL_MULTILINE_EDIT,  // multi-line edit: Enter starts a new line
  CTL_LIST,            // drop-down list
  CTL_CHECK,           // auto check box
  CTL_RADIO,           // auto radio button
  CTL_BUTTON,          // push button
  CTL_GROUP,           // group frame drawn around the controls after it
  CTL_PICTURE,         // static that shows an image; its text only marks the place
};

enum CONTROL_STYLE : unsigned {
  STYLE_NONE = 0,
  STYLE_DISABLED = 1u << 0,
  STYLE_SORTED = 1u << 1,     // list kept in text order
  STYLE_RIGHT = 1u << 2,      // text right-aligned
  STYLE_CENTER = 1u << 3,     // text centred
  STYLE_MULTILINE = 1u << 4,  // a button's label wraps onto several lines
  STYLE_VSCROLL = 1u << 5,    // vertical scroll bar
  STYLE_DEFAULT = 1u << 6,    // the push button that Enter presses
};

struct DIALOG_CONTROL {
  int id;  // IDC_STATIC (-1) for controls that code never looks up
  CONTROL_KIND kind;
  const char* text;
  int x, y, cx, cy;
  unsigned style;
};

struct DIALOG_TEMPLATE {
  int id;
  const char* caption;
  int cx, cy;
  const char* fontName;  // the face the layout was drawn with; rectangles scale with the real font
  int pointSize;
  const DIALOG_CONTROL* controls;
  size_t count;
};
