#include "RelayMapping.h"

#include <algorithm>
#include <cstdint>

#include "BindAddressList.h"
#include "DescriptorLimit.h"
#include "FilterRules.h"
#include "MessageText.h"
#include "NameResolve.h"
#include "ProxyMessages.h"

namespace {

constexpr const char* CONTEXT = RELAY_MAPPING_CONTEXT;
constexpr int PROXY_TYPE_ITEMS = 4;
constexpr int PROTOCOL_ITEMS = 4;

bool IsFieldBlank(char c) { return c == ' ' || c == '\t'; }

uint16_t DialogPort(const std::string& text) {
  return static_cast<uint16_t>(static_cast<uint32_t>(DialogInteger(text)));
}

// Four dot-separated decimal numbers, one of them above 255: no address,
// and no host name either, so the engine's lookup would fail at every client.
bool IsQuadBeyond255(const std::string& text) {
  int parts = 1;
  int value = 0;
  bool digits = false;
  bool beyond = false;
  for (char c : text) {
    if (c == '.') {
      if (!digits) return false;
      ++parts;
      value = 0;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 256);
      beyond = beyond || value > 255;
      digits = true;
    } else {
      return false;
    }
  }
  return parts == 4 && digits && beyond;
}

// 1 to RELAY_HOST_MAX bytes, none a blank or a control character, and not
// a dotted quad out of range; the engine resolves what passes (a dotted
// quad as well as a name). No name holds a ':' or brackets: such a text is
// meant as an IPv6 literal and must read as one.
bool IsRelayHost(const std::string& text) {
  if (text.empty() || text.size() > RELAY_HOST_MAX) return false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7F) return false;
  }
  if (text.find_first_of(":[]") != std::string::npos) {
    Endpoint literal{};
    return ParseAddress(text.c_str(), &literal);
  }
  return !IsQuadBeyond255(text);
}

bool InRange(const std::string& text, int low, int high) {
  int value = DialogInteger(text);
  return value >= low && value <= high;
}

bool UsesProxy(const DIALOG_SETTINGS& s) {
  return s.useProxy != 0 && ProxyTypeOfIndex(s.proxyType) != PROXY_NONE;
}

// HTTP and CONNECT send the login as user:password (Basic), so a user
// holding a ':' would be read as another user and password.
bool SendsUserColonPassword(const DIALOG_SETTINGS& s) {
  const int32_t type = ProxyTypeOfIndex(s.proxyType);
  return type == PROXY_HTTP || type == PROXY_HTTPS;
}


// Every refusal with a fixed text, in the order they are made.
struct START_CHECK {
  int code;
  const char* message;
  bool (*valid)(const DIALOG_SETTINGS&);
};

const START_CHECK START_CHECKS[] = {
    {START_HTTP_PROXY_PROTOCOL, START_HTTP_PROXY_MESSAGE,
     [](const DIALOG_SETTINGS& s) {
       return !(UsesProxy(s) && ProxyTypeOfIndex(s.proxyType) == PROXY_HTTP &&
                ListSelection(s.protocol, PROTOCOL_ITEMS) != PROTOCOL_HTTP);
     }},
    {START_ADDRESS_OUT,
     ZTR_NOOP("RelayMapping",
              "Address Out must be an IPv4 or IPv6 address or a host name of at most 255 "
              "characters without blanks."),
     [](const DIALOG_SETTINGS& s) { return IsRelayHost(s.addressOut); }},
    {START_SOCKS4_IPV6,
     ZTR_NOOP("RelayMapping",
              "SOCKS4 cannot carry an IPv6 Address Out: use SOCKS5, or an IPv4 address or a "
              "host name."),
     [](const DIALOG_SETTINGS& s) {
       return !(UsesProxy(s) && ProxyTypeOfIndex(s.proxyType) == PROXY_SOCKS4 &&
                !Socks4CanCarry(s.addressOut.c_str()));
     }},
    {START_BUFFER_SIZE, ZTR_NOOP("RelayMapping", "Buffer Size must be 1 to 1024 KB."),
     [](const DIALOG_SETTINGS& s) { return InRange(s.bufSize, 1, RELAY_BUFFER_MAX_KB); }},
    {START_TIMEOUT, ZTR_NOOP("RelayMapping", "Timeout must be 1 to 86400 seconds."),
     [](const DIALOG_SETTINGS& s) { return InRange(s.timeout, 1, RELAY_TIMEOUT_MAX_S); }},
    {START_PROXY_HOST,
     ZTR_NOOP("RelayMapping",
              "Proxy Host must be an IPv4 or IPv6 address or a host name of at most 255 "
              "characters without blanks."),
     [](const DIALOG_SETTINGS& s) { return !UsesProxy(s) || IsRelayHost(s.proxyHost); }},
    {START_PROXY_PORT, ZTR_NOOP("RelayMapping", "Proxy Port must be 1 to 65535."),
     [](const DIALOG_SETTINGS& s) { return !UsesProxy(s) || InRange(s.proxyPort, 1, 65535); }},
    // A port beyond 16 bits would be cut to another one, never the one meant.
    {START_PORT_IN, ZTR_NOOP("RelayMapping", "Port In must be 1 to 65535."),
     [](const DIALOG_SETTINGS& s) { return InRange(s.portIn, 1, 65535); }},
    {START_PORT_OUT, ZTR_NOOP("RelayMapping", "Port Out must be 1 to 65535."),
     [](const DIALOG_SETTINGS& s) { return InRange(s.portOut, 1, 65535); }},
    {START_MAX_CLIENTS, ZTR_NOOP("RelayMapping", "Max Clients must be 1 to 100000."),
     [](const DIALOG_SETTINGS& s) { return InRange(s.maxClients, 1, MAX_CLIENTS_LIMIT); }},
    {START_PROXY_USER, ZTR_NOOP("RelayMapping", "Proxy User must be at most 255 bytes."),
     [](const DIALOG_SETTINGS& s) { return !UsesProxy(s) || s.proxyUser.size() <= RELAY_LOGIN_MAX; }},
    {START_PROXY_USER, ZTR_NOOP("RelayMapping", "Proxy User cannot hold a NUL byte."),
     [](const DIALOG_SETTINGS& s) {
       return !UsesProxy(s) || s.proxyUser.find('\0') == std::string::npos;
     }},
    {START_PROXY_USER,
     ZTR_NOOP("RelayMapping",
              "Proxy User cannot hold a ':' with an HTTP or HTTPS proxy: the login is sent "
              "as user:password."),
     [](const DIALOG_SETTINGS& s) {
       return !UsesProxy(s) || !SendsUserColonPassword(s) ||
              s.proxyUser.find(':') == std::string::npos;
     }},
};

// Beyond the designed limit of 50 a run must be able to hold every pair;
// up to it, a small descriptor limit is met client by client, as designed.
bool CheckDescriptors(const DIALOG_SETTINGS& settings, MESSAGE_TEXT* message) {
  int maxClients = DialogInteger(settings.maxClients);
  if (maxClients <= MAX_CONNECTIONS) return true;
  uint64_t needed = DescriptorsFor(maxClients, ListSelection(settings.protocol, PROTOCOL_ITEMS));
  uint64_t limit = DescriptorLimit();
  if (needed <= limit) return true;
  *message = {CONTEXT,
              ZTR_NOOP("RelayMapping", "Max Clients %1 needs up to %2 file descriptors, but this "
                                       "process may open only %3 (ulimit -n)."),
              {std::to_string(maxClients), std::to_string(needed), std::to_string(limit)}};
  return false;
}

int CheckStartSettings(const DIALOG_SETTINGS& settings, MESSAGE_TEXT* message) {
  for (const START_CHECK& check : START_CHECKS) {
    if (check.valid(settings)) continue;
    *message = {CONTEXT, check.message, {}};
    return check.code;
  }
  // The engine reads the text up to a NUL: a line holding one is shown
  // with "\0" and refused, not cut there.
  std::string text = settings.filterText;
  for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2))
    text.replace(at, 1, "\\0");
  std::string line;
  if (int number = FindBadFilterLine(text.c_str(), &line); number != 0) {
    *message = {CONTEXT,
                ZTR_NOOP("RelayMapping",
                         "Filter line %1: \"%2\" is not an address or an address/prefix."),
                {std::to_string(number), line}};
    return START_FILTER_LINE;
  }
  if (!CheckDescriptors(settings, message)) return START_DESCRIPTORS;
  return START_OK;
}

// The English text for zarnel-relay and the tests; *english is left as it
// is when nothing was refused.
int WithEnglish(int code, const MESSAGE_TEXT& message, std::string* english) {
  if (code != START_OK && english != nullptr) *english = message.English();
  return code;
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

// Two sockets a pair, beside the loops' own and a reserve for the rest.
// The pipes that bytes pass through are taken only while bytes are in
// them, and where none can be had the buffer carries the bytes instead.
uint64_t DescriptorsFor(int maxClients, int32_t) {
  return 2 * static_cast<uint64_t>(maxClients) +
         2 * static_cast<uint64_t>(CRelayServer::LoopCount()) + 64;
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

int MakeRelaySettings(const DIALOG_SETTINGS& settings, const Endpoint& bindAddress,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* relay, std::string* message) {
  MESSAGE_TEXT refusal;
  return WithEnglish(MakeRelaySettings(settings, bindAddress, texts, relay, &refusal), refusal, message);
}

int MakeRelaySettings(const DIALOG_SETTINGS& settings, const Endpoint& bindAddress,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* relay, MESSAGE_TEXT* message) {
  if (int code = CheckStartSettings(settings, message); code != START_OK) return code;
  const bool useProxy = UsesProxy(settings);
  const int32_t protocol = ListSelection(settings.protocol, PROTOCOL_ITEMS);
  const int32_t proxyType = useProxy ? ProxyTypeOfIndex(settings.proxyType) : PROXY_NONE;

  texts->addressOut = settings.addressOut;
  texts->proxyHost = useProxy ? settings.proxyHost : std::string();
  texts->filterText = settings.filterText;
  texts->proxyUser = useProxy ? settings.proxyUser : std::string();
  texts->proxyPassword.Clear();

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
  relay->maxClients = DialogInteger(settings.maxClients);
  relay->proxyUser = texts->proxyUser.c_str();
  relay->proxyPassword = nullptr;
  return START_OK;
}

bool CarriesProxyPassword(int32_t proxyType) {
  return proxyType == PROXY_HTTP || proxyType == PROXY_HTTPS || proxyType == PROXY_SOCKS5;
}

bool NeedsProxyPassword(const DIALOG_SETTINGS& settings) {
  return UsesProxy(settings) && CarriesProxyPassword(ProxyTypeOfIndex(settings.proxyType)) &&
         !settings.proxyUser.empty();
}

int AttachProxyPassword(const std::string& password, RELAY_TEXTS* texts, RELAY_SETTINGS* relay,
                        std::string* message) {
  MESSAGE_TEXT refusal;
  return WithEnglish(AttachProxyPassword(password, texts, relay, &refusal), refusal, message);
}

int AttachProxyPassword(const std::string& password, RELAY_TEXTS* texts, RELAY_SETTINGS* relay,
                        MESSAGE_TEXT* message) {
  texts->proxyPassword.Clear();
  relay->proxyPassword = nullptr;
  if (!CarriesProxyPassword(relay->proxyType)) return START_OK;
  const bool hasUser = relay->proxyUser != nullptr && *relay->proxyUser != '\0';
  struct {
    bool refused;
    int code;
    const char* text;
  } const checks[] = {
      {!hasUser && !password.empty(), START_PROXY_LOGIN,
       ZTR_NOOP("RelayMapping", "A proxy password needs a Proxy User.")},
      {hasUser && password.empty(), START_PROXY_LOGIN,
       ZTR_NOOP("RelayMapping", "Proxy User needs a password: a proxy login is both.")},
      {password.size() > RELAY_LOGIN_MAX, START_PROXY_PASSWORD,
       ZTR_NOOP("RelayMapping", "The proxy password must be at most 255 bytes.")},
      {password.find('\0') != std::string::npos, START_PROXY_PASSWORD,
       ZTR_NOOP("RelayMapping", "The proxy password cannot hold a NUL byte.")},
  };
  for (const auto& check : checks) {
    if (!check.refused) continue;
    *message = {CONTEXT, check.text, {}};
    return check.code;
  }
  if (!hasUser) return START_OK;
  texts->proxyPassword.Assign(password);
  relay->proxyPassword = texts->proxyPassword.CStr();
  return START_OK;
}
