#pragma once
// Numbers of the dialogs, their controls, the menu commands and the images.

// The translation context of the dialogs' and menus' texts, which their
// tables mark with ZTR_NOOP("Resources", ...).
inline constexpr const char* RESOURCE_TEXT_CONTEXT = "Resources";

enum : int {
  IDD_ABOUTBOX = 100,
  IDR_MAINFRAME = 128,  // the program icon
  IDD_MAINDLG = 129,
  IDB_APP_ICON = 201,
  IDR_TRAY_MENU = 202,

  IDC_STATIC = -1,  // labels that code never looks up
  IDOK = 1,
  IDCANCEL = 2,

  IDC_ABOUT_TITLE = 1000,
  IDC_MAIL_LINK = 1001,
  IDC_APP_ICON = 1003,

  IDC_LINK = 1002,  // the web link, in both dialogs
  IDC_START = 1004,
  IDC_STOP = 1005,
  IDC_PORT_IN = 1006,
  IDC_PORT_OUT = 1007,
  IDC_ADDRESS_OUT = 1008,
  IDC_BUF_SIZE = 1009,
  IDC_TIMEOUT = 1010,
  IDC_BIND_ADDRESS = 1011,
  IDC_PROXY_HOST = 1012,
  IDC_FILTER_TEXT = 1013,
  IDC_FILTER_ALLOW_ALL = 1014,
  IDC_FILTER_DENY_ALL = 1015,
  IDC_ACTIVE_CONNECTIONS = 1016,
  IDC_THREADS_IN_POOL = 1017,
  IDC_ACTIVE_THREADS = 1018,
  IDC_INBOUND_READ = 1019,
  IDC_INBOUND_SENT = 1020,
  IDC_BUFFERS_ALLOCATED = 1021,
  IDC_USE_PROXY = 1022,
  IDC_OUTBOUND_READ = 1023,
  IDC_OUTBOUND_SENT = 1024,
  IDC_PROXY_TYPE = 1025,
  IDC_PROXY_PORT = 1026,
  IDC_PROTOCOL = 1027,
  IDC_RUN_ON_STARTUP = 1028,
  IDC_MINIMIZE_ON_STARTUP = 1029,
  // Ours, in the window's own settings box rather than the dialog.
  IDC_MAX_CLIENTS = 1100,
  IDC_PROXY_USER = 1101,
  IDC_PROXY_PASSWORD = 1102,  // never a setting: the secret store keeps it

  ID_HIDE_SHOW = 32774,
  ID_EXIT = 32775,
  ID_APP_ABOUT = 57664,
};
