#include "FilterRules.h"

#include "NameResolve.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number from *p up to `limit`, without leading zeros; *p moves
// past its digits.
bool ReadNumber(const char** p, const char* end, uint32_t limit, uint32_t* value) {
  const char* s = *p;
  if (s == end || !IsDigit(*s)) return false;
  if (*s == '0' && s + 1 < end && IsDigit(s[1])) return false;
  uint32_t v = 0;
  while (s < end && IsDigit(*s)) {
    v = v * 10 + static_cast<uint32_t>(*s - '0');
    if (v > limit) return false;
    ++s;
  }
  *p = s;
  *value = v;
  return true;
}

}  // namespace

int ReadFilterLine(const char* begin, const char* end, FILTER_RULE* rule) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  if (begin == end) return FILTER_LINE_EMPTY;
  const char* p = begin;
  uint32_t address = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return FILTER_LINE_BAD;
      ++p;
    }
    uint32_t part;
    if (!ReadNumber(&p, end, 255, &part)) return FILTER_LINE_BAD;
    address = address << 8 | part;
  }
  uint32_t prefix = 32;
  if (p < end && *p == '/') {
    ++p;
    if (!ReadNumber(&p, end, 32, &prefix)) return FILTER_LINE_BAD;
  }
  if (p != end) return FILTER_LINE_BAD;
  uint32_t mask = prefix == 0 ? 0 : ~0u << (32 - prefix);
  rule->address = HostToNetwork32(address & mask);
  rule->mask = HostToNetwork32(mask);
  return FILTER_LINE_RULE;
}

int FindBadFilterLine(const char* text, std::string* line) {
  int number = 0;
  int bad = 0;
  ForEachFilterLine(text, [&](const char* begin, const char* end) {
    ++number;
    FILTER_RULE rule;
    if (bad == 0 && ReadFilterLine(begin, end, &rule) == FILTER_LINE_BAD) {
      bad = number;
      line->assign(begin, end);
    }
  });
  return bad;
}

std::string BadFilterLineMessage(int number, const std::string& line) {
  return "Filter line " + std::to_string(number) + ": \"" + line +
         "\" is not an address or an address/prefix.";
}
