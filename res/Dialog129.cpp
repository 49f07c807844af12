/*
 * Describes the main window as constant data, with settings and counters on the left, the
 * connection policies on the right and the buttons along the bottom. The exported template points
 * to the private control table, whose rows supply each widget's number, kind, first text,
 * rectangle and starting style. Controls with a number of their own can be looked up while the
 * window runs, whereas the captions share IDC_STATIC and keep the text given here.
 */
#include "Dialog129.h"

#include "AboutTexts.h"
#include "ControlIds.h"
#include "MessageText.h"

namespace {

// Kept as unsigned, the type of the style field, so it combines with the enum's bits: STYLE_SORTED
// | SCROLLED is 2 | 32 = 34.
constexpr unsigned SCROLLED = STYLE_VSCROLL;

// Row order is the tab order, so a new row belongs beside its neighbours on screen, not at the
// end. The access keys marked with & are all different; G, J, K, N, Q, V and X are still free. The
// proxy type, host and port and the Stop button start disabled, matching an unticked proxy box and
// a stopped relay. The counters start at "0", which needs no translation mark. The lists' height
// of 56 overlaps the rows below (the bind address list spans 29 to 85, the next edit starts at
// 46), so it suits the opened list, not the closed box.
const DIALOG_CONTROL CONTROLS[] = {
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Port &In:"), 13, 12, 28, 12, STYLE_NONE},
    {IDC_PORT_IN, CTL_EDIT, "", 70, 11, 48, 13, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "&Bind Address:"), 13, 30, 51, 11, STYLE_NONE},
    {IDC_BIND_ADDRESS, CTL_LIST, "", 70, 29, 142, 56, STYLE_SORTED | SCROLLED},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Port &Out:"), 13, 48, 29, 11, STYLE_NONE},
    {IDC_PORT_OUT, CTL_EDIT, "", 70, 46, 48, 13, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Addr&ess Out:"), 13, 66, 44, 12, STYLE_NONE},
    {IDC_ADDRESS_OUT, CTL_EDIT, "", 70, 65, 142, 13, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Proto&col:"), 13, 86, 42, 10, STYLE_NONE},
    {IDC_PROTOCOL, CTL_LIST, "", 70, 84, 48, 56, STYLE_NONE},
    {IDC_USE_PROXY, CTL_CHECK, ZTR_NOOP("Resources", "Connect thru &proxy server"), 13, 104, 97, 11,
     STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "T&ype:"), 25, 120, 26, 11, STYLE_NONE},
    {IDC_PROXY_TYPE, CTL_LIST, "", 53, 119, 80, 56, STYLE_DISABLED},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "&Host:"), 25, 140, 19, 11, STYLE_NONE},
    {IDC_PROXY_HOST, CTL_EDIT, "", 53, 138, 79, 13, STYLE_DISABLED},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Po&rt:"), 142, 140, 19, 11, STYLE_NONE},
    {IDC_PROXY_PORT, CTL_EDIT, "", 163, 138, 49, 13, STYLE_DISABLED},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Bu&ffer Size (KB):"), 13, 162, 52, 11, STYLE_NONE},
    {IDC_BUF_SIZE, CTL_EDIT, "", 70, 160, 48, 13, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Threads in Pool:"), 138, 162, 53, 11, STYLE_CENTER},
    {IDC_THREADS_IN_POOL, CTL_LABEL, "0", 197, 162, 15, 11, STYLE_RIGHT},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Ti&meout (sec):"), 13, 182, 52, 10, STYLE_NONE},
    {IDC_TIMEOUT, CTL_EDIT, "", 70, 179, 48, 13, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Active Threads:"), 140, 181, 51, 11, STYLE_CENTER},
    {IDC_ACTIVE_THREADS, CTL_LABEL, "0", 198, 181, 14, 11, STYLE_RIGHT},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Active Connections:"), 18, 198, 68, 10, STYLE_NONE},
    {IDC_ACTIVE_CONNECTIONS, CTL_LABEL, "0", 86, 198, 24, 10, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Buffers Allocated:"), 132, 198, 64, 10, STYLE_CENTER},
    {IDC_BUFFERS_ALLOCATED, CTL_LABEL, "0", 196, 198, 16, 10, STYLE_RIGHT},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Inbound Connections"), 13, 217, 74, 13, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Bytes Read:"), 18, 230, 52, 9, STYLE_NONE},
    {IDC_INBOUND_READ, CTL_LABEL, "0", 70, 230, 40, 10, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Bytes Sent:"), 18, 245, 43, 9, STYLE_NONE},
    {IDC_INBOUND_SENT, CTL_LABEL, "0", 70, 245, 42, 10, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Outbound Connections"), 118, 217, 81, 13, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Bytes Read:"), 124, 230, 43, 9, STYLE_NONE},
    {IDC_OUTBOUND_READ, CTL_LABEL, "0", 175, 230, 44, 10, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Bytes Sent:"), 124, 245, 37, 9, STYLE_NONE},
    {IDC_OUTBOUND_SENT, CTL_LABEL, "0", 175, 245, 44, 10, STYLE_NONE},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Connection Po&licies:"), 224, 11, 68, 13, STYLE_NONE},
    {IDC_FILTER_ALLOW_ALL, CTL_RADIO, ZTR_NOOP("Resources", "Allo&w from all except these:"), 224, 24, 60, 17,
     STYLE_MULTILINE},
    {IDC_FILTER_DENY_ALL, CTL_RADIO, ZTR_NOOP("Resources", "&Deny from all except these:"), 295, 24, 60, 17,
     STYLE_MULTILINE},
    {IDC_FILTER_TEXT, CTL_MULTILINE_EDIT, "", 224, 48, 148, 197, SCROLLED},
    {IDC_STATIC, CTL_LABEL, ZTR_NOOP("Resources", "Example: 192.168.0.0/24"), 224, 251, 96, 11, STYLE_NONE},
    {IDC_START, CTL_BUTTON, ZTR_NOOP("Resources", "&Start"), 7, 262, 51, 15, STYLE_DEFAULT},
    {IDC_STOP, CTL_BUTTON, ZTR_NOOP("Resources", "S&top"), 61, 262, 49, 15, STYLE_DISABLED},
    {IDC_STATIC, CTL_LABEL, ZARNEL_NOTICE, 124, 268, 189, 11, STYLE_CENTER},
    {IDC_RUN_ON_STARTUP, CTL_CHECK, ZTR_NOOP("Resources", "R&un on startup"), 13, 287, 71, 11, STYLE_NONE},
    {IDC_MINIMIZE_ON_STARTUP, CTL_CHECK, ZTR_NOOP("Resources", "Minimi&ze on startup"), 87, 287, 74, 11,
     STYLE_NONE},
    {IDC_LINK, CTL_LABEL, ZARNEL_WEB_LABEL, 193, 282, 62, 11, STYLE_NONE},
    {ID_APP_ABOUT, CTL_BUTTON, ZTR_NOOP("Resources", "&About..."), 322, 273, 50, 14, STYLE_NONE},
};

}  // namespace

// The caption is the product name with its version, which is not translated, so it has no ZTR_NOOP
// mark. Controls must stay within 380 by 305 units: the policy text ends at 224 + 148 = 372
// across, the start-up boxes at 287 + 11 = 298 down.
const DIALOG_TEMPLATE DIALOG_129 = {
    IDD_MAINDLG, ZARNEL_PRODUCT, 380, 305, "MS Sans Serif", 8,
    CONTROLS,    sizeof CONTROLS / sizeof CONTROLS[0],
};
