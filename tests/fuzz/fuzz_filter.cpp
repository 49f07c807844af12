// The connection filter on arbitrary text, against a reading of the
// accepted forms written apart from the engine's (a regular expression):
// ParseFilter must make a rule of exactly the lines that are entries, as
// written, IsAllowed must judge as those rules say, and FindBadFilterLine
// must name the first line that is neither an entry nor empty.
//
// Input: | mode | text |; the addresses judged are those the rules name,
// their neighbours, a few fixed ones and the first words of the text.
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

struct Rule {
  uint32_t address;  // network byte order
  uint32_t mask;
};

struct Reading {
  std::vector<Rule> rules;
  int firstBadLine = 0;
};

Reading Reference(const std::string& text) {
  static const std::regex entry(
      "[ \\t]*((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
      "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(/(3[0-2]|[12]?[0-9]))?[ \\t]*");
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
    if (!std::regex_match(line, entry)) {
      if (reading.firstBadLine == 0) reading.firstBadLine = static_cast<int>(n + 1);
      continue;
    }
    unsigned a, b, c, d, prefix = 32;
    const char* at = line.c_str() + line.find_first_not_of(" \t");
    if (std::sscanf(at, "%u.%u.%u.%u/%u", &a, &b, &c, &d, &prefix) < 4) Broken("regex", text);
    uint32_t mask = prefix == 0 ? 0 : ~0u << (32 - prefix);
    reading.rules.push_back({htonl(((a << 24) | (b << 16) | (c << 8) | d) & mask), htonl(mask)});
  }
  return reading;
}

bool ReferenceAllowed(const std::vector<Rule>& rules, int32_t mode, uint32_t address) {
  bool matched = false;
  for (const Rule& rule : rules) {
    if ((rule.address & rule.mask) == (address & rule.mask)) matched = true;
  }
  return mode == FILTER_DENY_EXCEPT ? matched : !matched;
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
    if (RelayServerProbe::FilterAddress(*server, static_cast<int32_t>(i)) != rules[i].address ||
        RelayServerProbe::FilterMask(*server, static_cast<int32_t>(i)) != rules[i].mask)
      Broken("each rule as its line is written", text);
  }
  std::string badLine;
  if (FindBadFilterLine(text.c_str(), &badLine) != reading.firstBadLine)
    Broken("the first line that is not an entry is named", text);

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
    if (RelayServerProbe::IsAllowed(*server, address) != ReferenceAllowed(rules, mode, address))
      Broken("IsAllowed judges as the rules read", text);
  }
  return 0;
}
