// The connection filter on arbitrary text, against a reading of the
// accepted forms written apart from the engine's (regular expressions for
// the shape of an entry, inet_pton for an IPv6 address): ParseFilter must
// make a rule of exactly the lines that are entries, as written, IsAllowed
// must judge as those rules say, the IPv4 addresses that IPv6 ones carry
// included, and FindBadFilterLine must name the first line that is neither
// an entry nor empty.
//
// Input: | mode | text |; the clients judged are those the rules name, their
// neighbours, the IPv6 forms of the IPv4 ones, a few fixed ones and the
// first words of the text.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "FilterRules.h"
#include "RelayServer.h"
#include "RelayServerProbe.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& text) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n    text: ", what);
  for (unsigned char c : text) std::fprintf(stderr, "%02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// An address of 32 or 128 bits, its bytes in network order, and how many
// of its leading bits a rule compares.
struct Rule {
  bool ipv6;
  uint8_t bytes[16];
  unsigned prefix;
};

struct Reading {
  std::vector<Rule> rules;
  int firstBadLine = 0;
};

bool Bit(const uint8_t* bytes, unsigned i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

// Whole bytes first, then the bits left over one by one.
bool SamePrefix(const uint8_t* a, const uint8_t* b, unsigned bits) {
  if (std::memcmp(a, b, bits / 8) != 0) return false;
  for (unsigned i = bits / 8 * 8; i < bits; ++i) {
    if (Bit(a, i) != Bit(b, i)) return false;
  }
  return true;
}

// The rule an IPv6 entry is: a mapped address with a prefix of 96 or more
// is the IPv4 rule of its last 32 bits.
Rule IPv6Rule(const uint8_t (&address)[16], unsigned prefix) {
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  Rule rule{};
  if (prefix >= 96 && std::memcmp(address, mapped, 12) == 0) {
    std::memcpy(rule.bytes, address + 12, 4);
    rule.prefix = prefix - 96;
  } else {
    rule.ipv6 = true;
    std::memcpy(rule.bytes, address, 16);
    rule.prefix = prefix;
  }
  return rule;
}

Reading Reference(const std::string& text) {
  static const std::regex ipv4(
      "[ \\t]*((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
      "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(/(3[0-2]|[12]?[0-9]))?[ \\t]*");
  static const std::regex ipv6(
      "[ \\t]*([0-9A-Fa-f.]*:[0-9A-Fa-f:.]*)(/(12[0-8]|1[01][0-9]|[1-9]?[0-9]))?[ \\t]*");
  static const std::regex blank("[ \\t]*");
  Reading reading;
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (std::regex_match(line, blank)) continue;
    std::smatch parts;
    in6_addr address6{};
    if (std::regex_match(line, ipv4)) {
      unsigned a, b, c, d, prefix = 32;
      const char* at = line.c_str() + line.find_first_not_of(" \t");
      if (std::sscanf(at, "%u.%u.%u.%u/%u", &a, &b, &c, &d, &prefix) < 4) Broken("regex", text);
      Rule rule{};
      const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
      std::memcpy(rule.bytes, bytes, 4);
      rule.prefix = prefix;
      reading.rules.push_back(rule);
    } else if (std::regex_match(line, parts, ipv6) &&
               inet_pton(AF_INET6, parts[1].str().c_str(), &address6) == 1) {
      uint8_t bytes[16];
      std::memcpy(bytes, &address6, 16);
      const unsigned prefix =
          parts[3].matched ? static_cast<unsigned>(std::stoi(parts[3].str())) : 128;
      reading.rules.push_back(IPv6Rule(bytes, prefix));
    } else if (reading.firstBadLine == 0) {
      reading.firstBadLine = static_cast<int>(n + 1);
    }
  }
  return reading;
}

// The engine's record of a rule must hold the rule's address with the bits
// beyond its prefix cleared, and the mask of its prefix.
bool SameRule(const FILTER_RULE& got, const Rule& rule) {
  const unsigned size = rule.ipv6 ? 16 : 4;
  uint8_t address[16] = {};
  uint8_t mask[16] = {};
  for (unsigned i = 0; i < rule.prefix; ++i) {
    mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    if (Bit(rule.bytes, i)) address[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  FILTER_RULE want{};
  want.family = rule.ipv6 ? ENDPOINT_IPV6 : ENDPOINT_IPV4;
  std::memcpy(rule.ipv6 ? want.address6 : reinterpret_cast<uint8_t*>(&want.address), address, size);
  std::memcpy(rule.ipv6 ? want.mask6 : reinterpret_cast<uint8_t*>(&want.mask), mask, size);
  return got.family == want.family && got.address == want.address && got.mask == want.mask &&
         std::memcmp(got.address6, want.address6, 16) == 0 &&
         std::memcmp(got.mask6, want.mask6, 16) == 0;
}

bool Listed(const std::vector<Rule>& rules, bool ipv6, const uint8_t* address) {
  for (const Rule& rule : rules) {
    if (rule.ipv6 == ipv6 && SamePrefix(rule.bytes, address, rule.prefix)) return true;
  }
  return false;
}

// The IPv4 address in the last 32 bits of ::a.b.c.d (but :: and ::1),
// 64:ff9b::a.b.c.d and ::ffff:a.b.c.d, or null.
const uint8_t* Carried(const uint8_t* ipv6) {
  unsigned zeros = 0;
  while (zeros < 16 && ipv6[zeros] == 0) ++zeros;
  if (zeros >= 12) return zeros == 16 || (zeros == 15 && ipv6[15] == 1) ? nullptr : ipv6 + 12;
  static const uint8_t nat64[12] = {0, 0x64, 0xFF, 0x9B};
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(ipv6, nat64, 12) == 0 || std::memcmp(ipv6, mapped, 12) == 0) return ipv6 + 12;
  return nullptr;
}

bool ReferenceAllowed(const std::vector<Rule>& rules, int32_t mode, const Endpoint& client) {
  const bool admitList = mode == FILTER_DENY_EXCEPT;
  if (client.family != ENDPOINT_IPV6) {
    return Listed(rules, false, reinterpret_cast<const uint8_t*>(&client.ipv4)) == admitList;
  }
  if (admitList) return Listed(rules, true, client.ipv6);
  const uint8_t* carried = Carried(client.ipv6);
  if (Listed(rules, true, client.ipv6)) return false;
  return carried == nullptr || !Listed(rules, false, carried);
}

// An IPv6 client with exactly these bytes, a mapped one too.
Endpoint Client6(const uint8_t* bytes) {
  Endpoint client{};
  client.family = ENDPOINT_IPV6;
  std::memcpy(client.ipv6, bytes, 16);
  return client;
}

// The IPv6 forms that carry the IPv4 address `ipv4`.
void AddCarriers(const uint8_t* ipv4, std::vector<Endpoint>* clients) {
  static const uint8_t prefixes[][12] = {
      {}, {0, 0x64, 0xFF, 0x9B}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}};
  for (const auto& prefix : prefixes) {
    uint8_t bytes[16];
    std::memcpy(bytes, prefix, 12);
    std::memcpy(bytes + 12, ipv4, 4);
    clients->push_back(Client6(bytes));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CRelayServer* server = new CRelayServer;  // ParseFilter starts anew each time
  if (size == 0) return 0;
  const int32_t mode = (data[0] & 1) ? FILTER_DENY_EXCEPT : FILTER_ALLOW_EXCEPT;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  RelayServerProbe::ParseFilter(*server, mode, text.c_str());
  const Reading reading = Reference(text);
  const std::vector<Rule>& rules = reading.rules;

  if (static_cast<size_t>(RelayServerProbe::FilterCount(*server)) != rules.size())
    Broken("one rule for each line that is an entry", text);
  for (size_t i = 0; i < rules.size(); ++i) {
    if (!SameRule(RelayServerProbe::FilterRule(*server, static_cast<int32_t>(i)), rules[i]))
      Broken("each rule as its line is written", text);
  }
  std::string badLine;
  if (FindBadFilterLine(text.c_str(), &badLine) != reading.firstBadLine)
    Broken("the first line that is not an entry is named", text);

  std::vector<Endpoint> clients;
  for (uint32_t address : {0u, 0xFFFFFFFFu, htonl(0x7F000001u), htonl(0xC0A80001u),
                           htonl(0x80000000u)}) {
    clients.push_back(EndpointIPv4(address, 0));
  }
  static const uint8_t fixed6[][16] = {
      {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, {0, 0x64, 0xFF, 0x9B},
      {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
       0xFF}};
  for (const auto& bytes : fixed6) clients.push_back(Client6(bytes));
  // Around a spread of the rules and a few words of the text: enough to
  // meet every rule's edge over the runs, few enough to stay fast.
  const size_t step = rules.size() / 32 + 1;
  for (size_t i = 0; i < rules.size(); i += step) {
    const Rule& rule = rules[i];
    const unsigned bits = rule.ipv6 ? 128 : 32;
    // The address itself, its last bit, the first bit beyond the prefix and
    // the last within it, its first bit; the IPv6 forms of the first two of
    // an IPv4 address, the IPv4 client a mapped IPv6 one is.
    const unsigned inside = rule.prefix == 0 ? bits : rule.prefix - 1;
    for (unsigned flip : {bits, rule.prefix, bits - 1, inside, 0u}) {
      uint8_t bytes[16];
      std::memcpy(bytes, rule.bytes, 16);
      if (flip < bits) bytes[flip / 8] ^= static_cast<uint8_t>(0x80 >> (flip % 8));
      if (rule.ipv6) {
        clients.push_back(Client6(bytes));
        if (Endpoint made = EndpointIPv6(bytes, 0); made.family == ENDPOINT_IPV4) {
          clients.push_back(made);
        }
      } else {
        uint32_t ipv4;
        std::memcpy(&ipv4, bytes, 4);
        clients.push_back(EndpointIPv4(ipv4, 0));
        if (flip == bits || flip == rule.prefix) AddCarriers(bytes, &clients);
      }
    }
  }
  for (size_t at = 0; at + 4 <= text.size() && at < 128; at += 4) {
    uint32_t address;
    std::memcpy(&address, text.data() + at, 4);
    clients.push_back(EndpointIPv4(address, 0));
    if (at + 16 <= text.size() && at % 16 == 0) {
      clients.push_back(Client6(reinterpret_cast<const uint8_t*>(text.data() + at)));
    }
  }
  for (const Endpoint& client : clients) {
    if (RelayServerProbe::IsAllowed(*server, client) != ReferenceAllowed(rules, mode, client))
      Broken("IsAllowed judges as the rules read", text);
  }
  return 0;
}
