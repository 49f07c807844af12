/*
 * Decides whether a start carries a proxy login, puts it into the engine's record, and judges
 * whether the listening port would expose it. UsesProxyLogin gates both other functions: without a
 * login there is nothing to attach and nothing to warn about.
 */
#include "ProxyLoginStart.h"

// Stand-ins until ui/core has AttachProxyPassword and OpenDoorWarning:
// replace each body below with the call to it.
namespace {

constexpr size_t LOGIN_FIELD_MAX = 255;  // one length byte in SOCKS5's login
constexpr int START_LOGIN_TOO_LONG = 100;

bool IsLoopback(const Endpoint& address) {
  if (address.family == ENDPOINT_IPV4)
    return (reinterpret_cast<const uint8_t*>(&address.ipv4)[0]) == 127;
  if (address.family != ENDPOINT_IPV6) return false;
  for (int i = 0; i < 15; ++i)
    if (address.ipv6[i] != 0) return false;
  return address.ipv6[15] == 1;
}

bool HasFilterRule(const std::string& lines) {
  return lines.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace

bool UsesProxyLogin(const DIALOG_SETTINGS& settings) {
  return settings.useProxy != 0 && ProxyTypeOfIndex(settings.proxyType) != PROXY_NONE &&
         !settings.proxyUser.empty();
}

int AttachStartLogin(const DIALOG_SETTINGS& settings, const std::string& password,
                     RELAY_TEXTS*, RELAY_SETTINGS* relay, std::string* message) {
  if (!UsesProxyLogin(settings)) return START_OK;
  const std::pair<const char*, size_t> fields[] = {{"user name", settings.proxyUser.size()},
                                                   {"password", password.size()}};
  for (const auto& [name, length] : fields) {
    // Lengths are counted in bytes, not characters: 255 passes and 256 is refused. Both fields are
    // checked before the record is touched, so a refusal leaves it unchanged.
    if (length <= LOGIN_FIELD_MAX) continue;
    if (message != nullptr)
      *message = std::string("The proxy ") + name + " is " + std::to_string(length) +
                 " bytes long; a proxy login takes at most " + std::to_string(LOGIN_FIELD_MAX) +
                 ".";
    return START_LOGIN_TOO_LONG;
  }
  // The record gets bare pointers into the caller's strings; changing or destroying either string
  // while the record is in use leaves them dangling.
  relay->proxyUser = settings.proxyUser.c_str();
  relay->proxyPassword = password.c_str();
  return START_OK;
}

bool StartOpenDoorWarning(const DIALOG_SETTINGS& settings, const Endpoint& bind,
                          std::string* text) {
  // One condition is enough to stay silent: no login, a loopback address, a filter that does not
  // allow all, or some filter text that is not blank.
  if (!UsesProxyLogin(settings) || IsLoopback(bind) || settings.filterAllowAll == 0 ||
      HasFilterRule(settings.filterText))
    return false;
  *text = "Anyone who can reach port " + std::to_string(DialogInteger(settings.portIn)) +
          " may use your proxy login through this relay. A filter that admits only your own "
          "clients, or a loopback Bind Address, keeps it yours.";
  return true;
}
