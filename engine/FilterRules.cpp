/*
 * Turns filter lines into address and mask pairs. ReadFilterLine trims the blanks, splits at the
 * slash and takes a colon before it as the sign of IPv6; the parsers must use up the whole text
 * before a Set function masks the address. IPv4 is parsed in host order and swapped when stored,
 * while IPv6 stays in bytes throughout.
 */
#include "FilterRules.h"

#include <algorithm>
#include <cstring>

#include "NameResolve.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal number from *p up to `limit`, without leading zeros; *p moves
// past its digits.
bool ReadNumber(const char** p, const char* end, uint32_t limit, uint32_t* value) {
  const char* s = *p;
  if (s == end || !IsDigit(*s)) return false;
  if (*s == '0' && s + 1 < end && IsDigit(s[1])) return false;
  uint32_t v = 0;
  while (s < end && IsDigit(*s)) {
    v = v * 10 + static_cast<uint32_t>(*s - '0');
    // Checked after every digit, so v cannot overflow: with a limit of 255 it reaches 2559 at
    // most.
    if (v > limit) return false;
    ++s;
  }
  *p = s;
  *value = v;
  return true;
}

// Exactly [p, end) as a dotted quad, in host order.
bool ReadDottedQuad(const char* p, const char* end, uint32_t* address) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    uint32_t part;
    if (!ReadNumber(&p, end, 255, &part)) return false;
    value = value << 8 | part;
  }
  *address = value;
  return p == end;
}

// Exactly [p, end) as an IPv6 address: eight groups of one to four hex
// digits, at most one "::" standing for one or more zero groups, the last
// two groups optionally written as a dotted quad.
bool ReadIPv6(const char* p, const char* end, uint8_t (&bytes)[16]) {
  uint16_t groups[8];
  int count = 0;
  int gap = -1;  // how many groups stand before the "::"
  if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
    gap = 0;
    p += 2;
  } else if (p < end && *p == ':') {
    return false;
  }
  while (p < end) {
    const char* group = p;
    uint32_t value = 0;
    int digits = 0;
    // A fifth digit is taken so that a group that is too long is seen and refused below.
    for (; p < end && digits < 5 && HexValue(*p) >= 0; ++p, ++digits) {
      value = value << 4 | static_cast<uint32_t>(HexValue(*p));
    }
    // The digits before the dot were read as hex, so the quad is read again from the group's
    // start; it fills two groups and must end the address.
    if (p < end && *p == '.') {
      uint32_t ipv4;
      if (count > 6 || !ReadDottedQuad(group, end, &ipv4)) return false;
      groups[count++] = static_cast<uint16_t>(ipv4 >> 16);
      groups[count++] = static_cast<uint16_t>(ipv4);
      break;
    }
    if (digits == 0 || digits > 4 || count == 8) return false;
    groups[count++] = static_cast<uint16_t>(value);
    if (p == end) break;
    if (*p++ != ':' || p == end) return false;
    if (*p == ':') {
      if (gap >= 0) return false;
      gap = count;
      ++p;
    }
  }
  // Without a gap all eight groups are needed; with one, at most seven, as the gap stands for at
  // least one.
  if (gap < 0 ? count != 8 : count > 7) return false;
  std::memset(bytes, 0, sizeof bytes);
  const int before = gap < 0 ? count : gap;
  for (int i = 0; i < count; ++i) {
    // Groups behind the gap move to the end: 2001:db8::1 has count 3 and gap 2, so its last group
    // goes to 8 - 3 + 2 = 7, bytes 14 and 15.
    const int at = i < before ? i : 8 - count + i;
    bytes[2 * at] = static_cast<uint8_t>(groups[i] >> 8);
    bytes[2 * at + 1] = static_cast<uint8_t>(groups[i]);
  }
  return true;
}

void SetIPv4Rule(uint32_t address, uint32_t prefix, FILTER_RULE* rule) {
  // Prefix 0 is handled apart because a shift by 32 bits is undefined; prefix 8 gives 0xFF000000.
  uint32_t mask = prefix == 0 ? 0 : ~0u << (32 - prefix);
  rule->family = ENDPOINT_IPV4;
  rule->address = HostToNetwork32(address & mask);
  rule->mask = HostToNetwork32(mask);
}

void SetIPv6Rule(const uint8_t (&address)[16], uint32_t prefix, FILTER_RULE* rule) {
  static constexpr uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (prefix >= 96 && std::memcmp(address, MAPPED, sizeof MAPPED) == 0) {
    uint32_t ipv4 = 0;
    for (int i = 12; i < 16; ++i) ipv4 = ipv4 << 8 | address[i];
    SetIPv4Rule(ipv4, prefix - 96, rule);
    return;
  }
  rule->family = ENDPOINT_IPV6;
  for (uint32_t i = 0; i < 16; ++i) {
    // What is left of the prefix from byte i on: /20 gives the mask bytes 0xFF, 0xFF, 0xF0, then
    // zeros.
    uint32_t bits = prefix > 8 * i ? prefix - 8 * i : 0;
    rule->mask6[i] = static_cast<uint8_t>(bits >= 8 ? 0xFF : 0xFF00 >> bits);
    rule->address6[i] = address[i] & rule->mask6[i];
  }
}

}  // namespace

int ReadFilterLine(const char* begin, const char* end, FILTER_RULE* rule) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  if (begin == end) return FILTER_LINE_EMPTY;
  const char* slash = std::find(begin, end, '/');
  const bool ipv6 = std::find(begin, slash, ':') != slash;
  uint32_t prefix = ipv6 ? 128 : 32;
  if (slash != end) {
    const char* p = slash + 1;
    if (!ReadNumber(&p, end, prefix, &prefix) || p != end) return FILTER_LINE_BAD;
  }
  // Filled apart, so *rule stays untouched unless the line is an entry.
  FILTER_RULE read{};
  if (ipv6) {
    uint8_t address[16];
    if (!ReadIPv6(begin, slash, address)) return FILTER_LINE_BAD;
    SetIPv6Rule(address, prefix, &read);
  } else {
    uint32_t address;
    if (!ReadDottedQuad(begin, slash, &address)) return FILTER_LINE_BAD;
    SetIPv4Rule(address, prefix, &read);
  }
  *rule = read;
  return FILTER_LINE_RULE;
}

int FindBadFilterLine(const char* text, std::string* line) {
  int number = 0;
  int bad = 0;
  ForEachFilterLine(text, [&](const char* begin, const char* end) {
    // Empty lines count too, so the number is the line's place in the text; the walk cannot stop
    // early, so bad keeps the first.
    ++number;
    FILTER_RULE rule;
    if (bad == 0 && ReadFilterLine(begin, end, &rule) == FILTER_LINE_BAD) {
      bad = number;
      line->assign(begin, end);
    }
  });
  return bad;
}
