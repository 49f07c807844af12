#include <cstring>

#include "FilterRules.h"
#include "RelayServer.h"

namespace {

// The IPv4 address an IPv6 client's address carries: the deprecated
// compatible form ::a.b.c.d (not :: or ::1), NAT64's well-known prefix
// 64:ff9b::/96, and a mapped address, which the socket layer gives as an
// IPv4 client already but a hand-made endpoint may still hold.
bool EmbeddedIPv4(const uint8_t (&ipv6)[16], uint32_t* ipv4) {
  static constexpr uint8_t COMPATIBLE[12] = {};
  static constexpr uint8_t NAT64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  static constexpr uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  std::memcpy(ipv4, ipv6 + 12, sizeof *ipv4);
  if (std::memcmp(ipv6, NAT64, 12) == 0 || std::memcmp(ipv6, MAPPED, 12) == 0) return true;
  return std::memcmp(ipv6, COMPATIBLE, 12) == 0 &&
         (ipv6[12] | ipv6[13] | ipv6[14] | (ipv6[15] & 0xFE)) != 0;
}

bool Matches(const FILTER_RULE& rule, uint32_t ipv4) {
  return rule.family == ENDPOINT_IPV4 && (rule.address & rule.mask) == (ipv4 & rule.mask);
}

bool Matches(const FILTER_RULE& rule, const uint8_t (&ipv6)[16]) {
  if (rule.family != ENDPOINT_IPV6) return false;
  uint8_t differ = 0;
  for (int i = 0; i < 16; ++i) differ |= (rule.address6[i] ^ ipv6[i]) & rule.mask6[i];
  return differ == 0;
}

template <typename Address>
bool AnyMatches(const std::vector<FILTER_RULE>& rules, const Address& address) {
  for (const FILTER_RULE& rule : rules) {
    if (Matches(rule, address)) return true;
  }
  return false;
}

}  // namespace

// Every line that is an entry becomes a rule; any other line is refused at
// Start by the front ends and never read here as some other rule.
void CRelayServer::ParseFilter(const char* text) {
  m_filterRules.clear();
  ForEachFilterLine(text, [this](const char* begin, const char* end) {
    FILTER_RULE rule;
    if (ReadFilterLine(begin, end, &rule) == FILTER_LINE_RULE) m_filterRules.push_back(rule);
  });
}

// An IPv4 rule judges IPv4 clients, an IPv6 rule IPv6 ones. An IPv6
// address that carries an IPv4 one must not get past an IPv4 rule that
// refuses that address, nor in through one that admits it: such a client
// is refused by the IPv4 rules of a list of refused clients, and admitted
// by IPv6 rules only.
bool CRelayServer::IsAllowed(const Endpoint& client) const {
  const bool listedAdmitted = m_filterMode == FILTER_DENY_EXCEPT;
  if (client.family != ENDPOINT_IPV6) {
    return AnyMatches(m_filterRules, client.ipv4) == listedAdmitted;
  }
  if (AnyMatches(m_filterRules, client.ipv6)) return listedAdmitted;
  uint32_t embedded;
  if (!listedAdmitted && EmbeddedIPv4(client.ipv6, &embedded) &&
      AnyMatches(m_filterRules, embedded)) {
    return false;
  }
  return !listedAdmitted;
}
