#pragma once
// From the window's settings to the engine's start record, with the one
// check the window makes before a start.
#include <cstdint>
#include <string>

#include "RelayServer.h"
#include "SettingsKeys.h"

inline constexpr size_t RELAY_HOST_MAX = 254;
inline constexpr size_t RELAY_FILTER_MAX = 4094;

inline constexpr const char* START_CAPTION = "Start";
inline constexpr const char* START_HTTP_PROXY_MESSAGE =
    "Only HTTP protocol allowed with HTTP proxy.";

enum : int {
  START_OK = 0,
  START_HTTP_PROXY_PROTOCOL = 1,  // HTTP proxy with a protocol other than HTTP
};

// The texts a RELAY_SETTINGS points into; keep them until Start returns.
struct RELAY_TEXTS {
  std::string addressOut;
  std::string proxyHost;
  std::string filterText;
};

// A dialog field's number: optional blanks and sign, decimal digits,
// optional blanks; 0 for anything else or a value beyond 32 bits.
int DialogInteger(const std::string& text);

// Fills `relay` (texts in `texts`) from `settings` and the address of the
// chosen bind item. START_OK, or START_HTTP_PROXY_PROTOCOL when the start
// must be refused (START_HTTP_PROXY_MESSAGE); `relay` is then not filled.
int MakeRelaySettings(const DIALOG_SETTINGS& settings, uint32_t bindAddress,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* relay);

// Proxy-type list index (0 HTTP, 1 HTTPS, 2 SOCKS4, 3 SOCKS5) to the
// engine's PROXY_* value; PROXY_NONE for no selection.
int32_t ProxyTypeOfIndex(int index);
