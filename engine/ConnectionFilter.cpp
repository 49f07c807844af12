#include "FilterRules.h"
#include "RelayServer.h"

// Every line that is an entry becomes a rule; any other line is refused at
// Start by the front ends and never read here as some other rule.
void CRelayServer::ParseFilter(const char* text) {
  m_filterAddrs.clear();
  m_filterMasks.clear();
  ForEachFilterLine(text, [this](const char* begin, const char* end) {
    FILTER_RULE rule;
    if (ReadFilterLine(begin, end, &rule) != FILTER_LINE_RULE) return;
    m_filterAddrs.push_back(rule.address);
    m_filterMasks.push_back(rule.mask);
  });
  m_filterCount = static_cast<int32_t>(m_filterAddrs.size());
}

bool CRelayServer::IsAllowed(const Endpoint& client) const {
  const uint32_t address = client.ipv4;
  bool matched = false;
  for (int32_t i = 0; i < m_filterCount; ++i) {
    uint32_t mask = m_filterMasks[i];
    if ((m_filterAddrs[i] & mask) == (address & mask)) {
      matched = true;
      break;
    }
  }
  return m_filterMode == FILTER_DENY_EXCEPT ? matched : !matched;
}
