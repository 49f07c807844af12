#pragma once
// One trial connection along the configured route: the proxy (or the
// destination, without one) looked up and connected to, and the proxy's
// handshake made to the destination, as a mail or TCP pair makes it at
// accept. Blocking, off the loops; each step (lookup aside, which takes as
// long as the resolver does) waits at most the settings' time-out.
#include <cerrno>
#include <cstdint>
#include <string>

#include "RelayServer.h"

// What went wrong, when something did.
enum : int {
  PROBE_CONNECTED = 0,
  PROBE_NO_ADDRESS = EHOSTUNREACH,  // the host did not resolve
  PROBE_REFUSED = ECONNREFUSED,     // the proxy refused, or closed before it replied
  PROBE_NOT_A_REPLY = EPROTO,       // the proxy's reply is none of its handshake's
  PROBE_NO_REPLY = ETIMEDOUT,       // nothing, or not all of the reply, within the time-out
  PROBE_BAD_SETTING = EINVAL,       // no host, a login too long, SOCKS4 to an IPv6 address
};

// 0 when the route is open, else PROBE_* or the connect's error; `*line`
// says in one sentence what happened. The password is never in it.
int ProbeRoute(const RELAY_SETTINGS& settings, std::string* line);
