/*
 * Lays out the About box as constant data: a control table, and a template that points to it and
 * carries the size, caption and font. Nothing runs here.
 */
#include "Dialog100.h"

#include "AboutTexts.h"
#include "ControlIds.h"
#include "MessageText.h"

namespace {

// The frame comes first so that everything inside it is drawn over it.
const DIALOG_CONTROL CONTROLS[] = {
    {IDC_STATIC, CTL_GROUP, "", 7, 4, 197, 68, STYLE_NONE},
    {IDC_APP_ICON, CTL_PICTURE, "App Icon", 15, 12, 21, 20, STYLE_NONE},
    {IDC_ABOUT_TITLE, CTL_LABEL, ZARNEL_PRODUCT, 44, 12, 152, 13, STYLE_NONE},
    {IDC_LINK, CTL_LABEL, ZARNEL_WEB_LABEL, 44, 26, 152, 9, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZARNEL_NOTICE, 15, 37, 182, 9, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZARNEL_COMMENTS, 15, 48, 182, 9, STYLE_NONE},
    {IDC_MAIL_LINK, CTL_LABEL, ZARNEL_MAIL_LABEL, 15, 58, 182, 9, STYLE_NONE},
    {IDOK, CTL_BUTTON, ZTR_NOOP("Resources", "OK"), 80, 79, 50, 14, STYLE_DEFAULT},
};

}  // namespace

// The extern declaration in the header gives this const object external linkage, and the count, 8
// now, follows the table when a row is added.
const DIALOG_TEMPLATE DIALOG_100 = {
    IDD_ABOUTBOX, ZTR_NOOP("Resources", "About"), 211, 99, "MS Sans Serif", 8,
    CONTROLS,     sizeof CONTROLS / sizeof CONTROLS[0],
};
