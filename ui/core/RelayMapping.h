#pragma once
// From the window's settings to the engine's start record, with the checks
// the window and zarnel-relay make before a start: a value the engine could
// not run with is refused, never cut or wrapped into another one.
#include <cstdint>
#include <string>

#include "MessageText.h"
#include "RelayServer.h"
#include "SecretText.h"
#include "SettingsKeys.h"

inline constexpr size_t RELAY_HOST_MAX = 255;
// A proxy login's user and password, each in bytes (SOCKS5 gives each a
// length byte).
inline constexpr size_t RELAY_LOGIN_MAX = 255;
inline constexpr int RELAY_TIMEOUT_MAX_S = 86400;
inline constexpr int RELAY_BUFFER_MAX_KB = 1024;

// The translation context of the texts made here.
inline constexpr const char* RELAY_MAPPING_CONTEXT = "RelayMapping";
inline constexpr const char* START_CAPTION = ZTR_NOOP("RelayMapping", "Start");
inline constexpr const char* START_HTTP_PROXY_MESSAGE =
    ZTR_NOOP("RelayMapping", "Only HTTP protocol allowed with HTTP proxy.");

enum : int {
  START_OK = 0,
  START_HTTP_PROXY_PROTOCOL = 1,  // HTTP proxy with a protocol other than HTTP
  START_ADDRESS_OUT = 2,
  START_BUFFER_SIZE = 3,
  START_TIMEOUT = 4,
  START_PROXY_HOST = 5,
  START_PROXY_PORT = 6,
  START_FILTER_LINE = 7,  // the message names the line
  START_PORT_IN = 8,
  START_PORT_OUT = 9,
  START_MAX_CLIENTS = 10,
  START_DESCRIPTORS = 11,  // the message names both numbers
  START_SOCKS4_IPV6 = 12,  // SOCKS4 with an IPv6 Address Out
  START_PROXY_USER = 13,      // too long, a NUL, or a ':' where the login is user:password
  START_PROXY_PASSWORD = 14,  // too long or a NUL
  START_PROXY_LOGIN = 15,     // a user without a password, or a password without a user
};

// The texts a RELAY_SETTINGS points into; keep them until Start returns.
struct RELAY_TEXTS {
  std::string addressOut;
  std::string proxyHost;
  std::string filterText;
  std::string proxyUser;
  CSecretText proxyPassword;  // wiped when the texts end
};

// A dialog field's number: optional blanks and sign, decimal digits,
// optional blanks; 0 for anything else or a value beyond 32 bits.
int DialogInteger(const std::string& text);

// Fills `relay` (texts in `texts`) from `settings` and the address of the
// chosen bind item. START_OK, or the START_* code of the first refused
// value, with the text both front ends show in *message (in English, when
// not null; the window takes the MESSAGE_TEXT to translate it); `relay` is
// then not filled. The proxy user is taken when a proxy is used; the
// password is never part of the settings: AttachProxyPassword adds it.
int MakeRelaySettings(const DIALOG_SETTINGS& settings, const Endpoint& bindAddress,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* relay,
                      std::string* message = nullptr);
int MakeRelaySettings(const DIALOG_SETTINGS& settings, const Endpoint& bindAddress,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* relay, MESSAGE_TEXT* message);

// Whether a proxy of `proxyType` (PROXY_*) takes a password with its user:
// HTTP, HTTPS and SOCKS5 do, SOCKS4 sends the user alone.
bool CarriesProxyPassword(int32_t proxyType);

// Whether a start with `settings` needs a password: a proxy that carries
// one (HTTP, HTTPS, SOCKS5; SOCKS4 sends the user alone) and a user.
bool NeedsProxyPassword(const DIALOG_SETTINGS& settings);

// Gives the run that MakeRelaySettings filled `relay` and `texts` for its
// proxy password, copied into `texts` (wiped with them); call it after
// MakeRelaySettings, also with an empty password, as it refuses a login
// of only one half. A password is not attached where none is carried (no
// proxy, SOCKS4). START_OK, or a START_PROXY_* code with the text both
// front ends show in *message; no message holds the password.
int AttachProxyPassword(const std::string& password, RELAY_TEXTS* texts, RELAY_SETTINGS* relay,
                        std::string* message = nullptr);
int AttachProxyPassword(const std::string& password, RELAY_TEXTS* texts, RELAY_SETTINGS* relay,
                        MESSAGE_TEXT* message);

// The descriptors `maxClients` pairs need at least, with the run's own.
uint64_t DescriptorsFor(int maxClients, int32_t protocol);

// Proxy-type list index (0 HTTP, 1 HTTPS, 2 SOCKS4, 3 SOCKS5) to the
// engine's PROXY_* value; PROXY_NONE for no selection.
int32_t ProxyTypeOfIndex(int index);
