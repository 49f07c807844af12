#include "RelayMapping.h"

#include <cstdint>

#include "BindAddressList.h"

namespace {

constexpr int PROXY_TYPE_ITEMS = 4;
constexpr int PROTOCOL_ITEMS = 3;

bool IsFieldBlank(char c) { return c == ' ' || c == '\t'; }

uint16_t DialogPort(const std::string& text) {
  return static_cast<uint16_t>(static_cast<uint32_t>(DialogInteger(text)));
}

}  // namespace

int DialogInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsFieldBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  size_t digits = i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) return 0;
  }
  if (i == digits) return 0;
  while (i < text.size() && IsFieldBlank(text[i])) ++i;
  if (i != text.size()) return 0;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int>(value);
}

int32_t ProxyTypeOfIndex(int index) {
  switch (ListSelection(index, PROXY_TYPE_ITEMS)) {
    case 0: return PROXY_HTTP;
    case 1: return PROXY_HTTPS;
    case 2: return PROXY_SOCKS4;
    case 3: return PROXY_SOCKS5;
    default: return PROXY_NONE;
  }
}

int MakeRelaySettings(const DIALOG_SETTINGS& settings, uint32_t bindAddress,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* relay) {
  const bool useProxy = settings.useProxy != 0;
  const int32_t protocol = ListSelection(settings.protocol, PROTOCOL_ITEMS);
  const int32_t proxyType = useProxy ? ProxyTypeOfIndex(settings.proxyType) : PROXY_NONE;
  if (useProxy && proxyType == PROXY_HTTP && protocol != PROTOCOL_HTTP)
    return START_HTTP_PROXY_PROTOCOL;

  texts->addressOut = settings.addressOut.substr(0, RELAY_HOST_MAX);
  texts->proxyHost = useProxy ? settings.proxyHost.substr(0, RELAY_HOST_MAX) : std::string();
  texts->filterText = settings.filterText.substr(0, RELAY_FILTER_MAX);

  relay->bindAddress = bindAddress;
  relay->portIn = DialogPort(settings.portIn);
  relay->addressOut = texts->addressOut.c_str();
  relay->portOut = DialogPort(settings.portOut);
  relay->protocol = protocol;
  relay->proxyType = proxyType;
  relay->proxyHost = texts->proxyHost.c_str();
  relay->proxyPort = useProxy ? DialogPort(settings.proxyPort) : 0;
  relay->bufSizeKB = static_cast<uint32_t>(DialogInteger(settings.bufSize));
  relay->timeoutMs = static_cast<uint32_t>(DialogInteger(settings.timeout)) * 1000u;
  relay->filterMode = settings.filterAllowAll != 0 ? FILTER_ALLOW_EXCEPT : FILTER_DENY_EXCEPT;
  relay->filterText = texts->filterText.c_str();
  return START_OK;
}
