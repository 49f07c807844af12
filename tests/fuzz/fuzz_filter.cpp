// The connection filter on arbitrary text: ParseFilter must keep to its 256
// rules whatever the text, and IsAllowed must judge as a plain reading of
// the rules does (one rule a line, LF or CR LF, "address[/prefix]").
//
// Input: | mode | text |; the addresses judged are those the rules name,
// their neighbours, a few fixed ones and the first words of the text.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NameResolve.h"
#include "RelayServer.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& text) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n    text: ", what);
  for (unsigned char c : text) std::fprintf(stderr, "%02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

struct Rule {
  uint32_t address;  // network byte order, as ParseIPv4 gives it
  uint32_t mask;
};

uint32_t Mask(long prefix) {
  if (prefix == 0) return 0;
  if (prefix < 0) prefix = 1;
  if (prefix >= 32) return 0xFFFFFFFFu;
  return htonl(~0u << (32 - prefix));
}

std::vector<Rule> Reference(const char* text) {
  std::vector<Rule> rules;
  std::string rest(text);
  while (!rest.empty() && rules.size() < FILTER_MAX_RULES) {
    size_t lf = rest.find('\n');
    std::string line = rest.substr(0, lf);
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    Rule rule{};
    size_t slash = line.find('/');
    rule.mask = slash == std::string::npos ? 0xFFFFFFFFu : Mask(std::strtol(line.c_str() + slash + 1, nullptr, 10));
    rule.address = ParseIPv4(line.substr(0, slash).c_str());
    rules.push_back(rule);
    if (lf == std::string::npos) break;
    rest.erase(0, lf + 1);
  }
  return rules;
}

bool ReferenceAllowed(const std::vector<Rule>& rules, int32_t mode, uint32_t address) {
  bool matched = false;
  for (const Rule& rule : rules) {
    if (rule.mask != 0 && (rule.address & rule.mask) == (address & rule.mask)) matched = true;
  }
  return mode == FILTER_DENY_EXCEPT ? matched : !matched;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CRelayServer* server = new CRelayServer;  // one is enough: ParseFilter starts at count 0
  if (size == 0) return 0;
  const int32_t mode = (data[0] & 1) ? FILTER_DENY_EXCEPT : FILTER_ALLOW_EXCEPT;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  server->m_filterMode = mode;
  server->m_filterCount = 0;
  server->ParseFilter(text.c_str());
  const std::vector<Rule> rules = Reference(text.c_str());

  if (server->m_filterCount < 0 || server->m_filterCount > FILTER_MAX_RULES)
    Broken("m_filterCount stays within 0 .. 256", text);
  if (static_cast<size_t>(server->m_filterCount) != rules.size())
    Broken("one rule for each line, up to 256", text);

  std::vector<uint32_t> addresses = {0, 0xFFFFFFFFu, htonl(0x7F000001u), htonl(0xC0A80001u),
                                     htonl(0x80000000u)};
  // Around a spread of the rules and a few words of the text: enough to
  // meet every rule's edge over the runs, few enough to stay fast.
  const size_t step = rules.size() / 32 + 1;
  for (size_t i = 0; i < rules.size(); i += step) {
    const Rule& rule = rules[i];
    addresses.push_back(rule.address);
    addresses.push_back(rule.address ^ htonl(1));
    addresses.push_back(rule.address ^ ~rule.mask);
    addresses.push_back(rule.address ^ htonl(0x80000000u));
  }
  for (size_t at = 0; at + 4 <= text.size() && at < 128; at += 4) {
    uint32_t address;
    std::memcpy(&address, text.data() + at, 4);
    addresses.push_back(address);
  }
  for (uint32_t address : addresses) {
    if (server->IsAllowed(address) != ReferenceAllowed(rules, mode, address))
      Broken("IsAllowed judges as the rules read", text);
  }
  return 0;
}
