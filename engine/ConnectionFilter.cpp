#include <cstdlib>
#include <cstring>

#include "NameResolve.h"
#include "RelayServer.h"

namespace {

// Mask of a prefix length, host byte order: 0 never matches, above 32 is
// the full mask, a negative length keeps only the top bit.
uint32_t PrefixMask(long n) {
  if (n == 0) return 0;
  if (n < 0) n = 1;
  if (n >= 32) return 0xFFFFFFFFu;
  return ~0u << (32 - n);
}

}  // namespace

void CRelayServer::ParseFilter(const char* text) {
  if (text == nullptr) return;
  char* copy = strdup(text);
  if (copy == nullptr) return;
  char* position = copy;
  int32_t i = 0;
  while (*position != '\0') {
    char* lf = std::strchr(position, '\n');
    if (lf != nullptr) {
      *lf = '\0';
      if (lf > position && lf[-1] == '\r') lf[-1] = '\0';
    }
    char* slash = std::strchr(position, '/');
    if (slash != nullptr) {
      *slash = '\0';
      m_filterMasks[i] = HostToNetwork32(PrefixMask(std::strtol(slash + 1, nullptr, 10)));
    } else {
      m_filterMasks[i] = 0xFFFFFFFFu;
    }
    m_filterAddrs[i] = ParseIPv4(position);
    m_filterCount += 1;
    if (lf == nullptr) break;
    ++i;
    position = lf + 1;
    if (i == FILTER_MAX_RULES) break;
  }
  std::free(copy);
}

bool CRelayServer::IsAllowed(uint32_t address) const {
  bool matched = false;
  for (int32_t i = 0; i < m_filterCount; ++i) {
    uint32_t mask = m_filterMasks[i];
    if (mask == 0) continue;
    if ((m_filterAddrs[i] & mask) == (address & mask)) {
      matched = true;
      break;
    }
  }
  return m_filterMode == FILTER_DENY_EXCEPT ? matched : !matched;
}
