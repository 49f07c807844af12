/*
 * Decides whether a run would let any client use the proxy under the user's login, and words the
 * warning. The cheap tests come first: a proxy with a user, then an address that others can reach.
 * Only then is the filter text read, line by line. The string form wraps the MESSAGE_TEXT form, so
 * both reach the same verdict.
 */
#include "OpenDoor.h"

#include <algorithm>

#include "BindAddressList.h"
#include "FilterRules.h"
#include "NameResolve.h"
#include "RelayMapping.h"

namespace {

bool IsLoopback(const Endpoint& bind) {
  if (bind.family == ENDPOINT_IPV4) return (HostToNetwork32(bind.ipv4) >> 24) == 127;
  static constexpr uint8_t LOOPBACK6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return bind.family == ENDPOINT_IPV6 && std::equal(bind.ipv6, bind.ipv6 + 16, LOOPBACK6);
}

// Whether a client of any address may come in. An IPv6 socket (::) takes
// IPv4 clients too; an IPv4 one no IPv6 client.
bool AdmitsEveryone(const DIALOG_SETTINGS& settings, const Endpoint& bind) {
  bool anyEntry = false;
  bool everyone = false;
  ForEachFilterLine(settings.filterText.c_str(), [&](const char* begin, const char* end) {
    FILTER_RULE rule{};
    // Lines that give no rule are no entries: a filter text made of them alone still counts as
    // empty.
    if (ReadFilterLine(begin, end, &rule) != FILTER_LINE_RULE) return;
    anyEntry = true;
    const bool wholeFamily = rule.family == ENDPOINT_IPV4
                                 ? rule.mask == 0
                                 : std::all_of(rule.mask6, rule.mask6 + 16,
                                               [](uint8_t byte) { return byte == 0; });
    const bool reaches = rule.family == ENDPOINT_IPV4 || bind.family == ENDPOINT_IPV6;
    everyone = everyone || (wholeFamily && reaches);
  });
  // In allow mode entries are the exceptions, so a single one, however narrow, ends the warning.
  return settings.filterAllowAll != 0 ? !anyEntry : everyone;
}

}  // namespace

bool OpenDoorWarning(const DIALOG_SETTINGS& settings, const Endpoint& bind, MESSAGE_TEXT* text) {
  if (settings.useProxy == 0 || ProxyTypeOfIndex(settings.proxyType) == PROXY_NONE ||
      settings.proxyUser.empty())
    return false;
  // An address no socket binds: the start fails, nobody comes in.
  if (IsLoopback(bind) || bind == NoBindAddress()) return false;
  if (!AdmitsEveryone(settings, bind)) return false;
  *text = {"OpenDoor",
           ZTR_NOOP("OpenDoor",
                    "Anyone who can reach port %1 may use your proxy login: Zarnel listens on %2 "
                    "and its filter admits every client, and each of them reaches the proxy as "
                    "you. Set a filter that admits only your own clients (Deny from all except "
                    "these), or listen on 127.0.0.1."),
           {std::to_string(DialogInteger(settings.portIn)), AddressText(bind)}};
  return true;
}

bool OpenDoorWarning(const DIALOG_SETTINGS& settings, const Endpoint& bind, std::string* text) {
  MESSAGE_TEXT warning;
  // On false *text keeps what the caller had in it.
  if (!OpenDoorWarning(settings, bind, &warning)) return false;
  *text = warning.English();
  return true;
}
