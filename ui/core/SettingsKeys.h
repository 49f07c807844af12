#pragma once
// The settings of the control window, one record field per key of the
// "Options" section of zarnel.ini, and the table that ties each key to its
// field and to the dialog control it mirrors. Load, save and the window
// walk the same table in the same order.
#include <cstddef>
#include <string>

inline constexpr const char* SETTINGS_FILE_NAME = "zarnel.ini";
inline constexpr const char* SETTINGS_SECTION = "Options";

// What the controls hold. Texts are stored as typed (numbers included);
// indexes are list selections (-1: none); checks are 0 or 1.
struct DIALOG_SETTINGS {
  std::string portIn = "9999";
  int bindAddress = -1;  // index in the bind-address list
  std::string portOut = "80";
  std::string addressOut = "127.0.0.1";
  std::string bufSize = "48";
  std::string timeout = "5";
  int filterAllowAll = 1;
  int filterDenyAll = 0;
  std::string filterText;  // lines separated by CR LF
  int useProxy = 0;
  int proxyType = 0;  // 0 HTTP, 1 HTTPS, 2 SOCKS4, 3 SOCKS5
  std::string proxyHost;
  std::string proxyPort;
  int protocol = 0;  // 0 HTTP, 1 SMTP, 2 POP3, 3 TCP
  int runOnStartup = 0;
  int minimizeOnStartup = 0;
  std::string maxClients = "50";  // pairs open at once
  std::string proxyUser;  // the proxy login's user; empty: no login

  bool operator==(const DIALOG_SETTINGS&) const = default;
};

enum SETTING_KIND {
  SETTING_TEXT,   // an edit's text
  SETTING_INDEX,  // a list's selected index
  SETTING_CHECK,  // a check box or radio button
  SETTING_LINES,  // a multi-line edit, one numbered key per non-empty line
};

struct SETTING_KEY {
  const char* name;
  int controlId;
  SETTING_KIND kind;
  std::string DIALOG_SETTINGS::*text;  // TEXT and LINES
  int DIALOG_SETTINGS::*value;         // INDEX and CHECK
};

extern const SETTING_KEY SETTING_KEYS[];
extern const size_t SETTING_KEY_COUNT;

// Keys zarnel-relay alone reads. They are not in SETTING_KEYS: the window
// neither shows nor writes them, and its saves keep them as they keep every
// key they do not know.
inline constexpr const char* PROXY_PASSWORD_FILE_KEY = "ProxyPasswordFile";
inline constexpr const char* const RUNNER_KEYS[] = {PROXY_PASSWORD_FILE_KEY};

// The values the window starts with before its settings are loaded;
// `bindSelection` is the bind-address list's initial selection.
DIALOG_SETTINGS DefaultSettings(int bindSelection);
