#pragma once
// A dialog page (the controls built from a template, at the template's
// size) hosted in a window that fits the screen. Where the screen has room,
// the window is the page's size and fixed, as the dialog was drawn. Where
// it has not (a large scale factor on a small screen), the window takes
// the room there is, can be resized up to the page's size, and the page
// scrolls, so that every control stays reachable. What the window puts in
// its layout below the page (a status line) keeps its height and grows the
// window by it. UI thread only.
class QScrollArea;
class QWidget;

// Puts `page` into a frameless scroll area that fills `window`; the area
// owns the page.
QScrollArea* HostPage(QWidget* window, QWidget* page);

// Sizes `window` to its page or to the room on its screen, and centres it
// there, its frame inside the work area (the frame as the window manager
// drew it once shown, else as the style guesses it).
void FitToScreen(QWidget* window, const QScrollArea* host);
