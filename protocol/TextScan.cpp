#include "TextScan.h"

#include <cstring>

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `pattern` has no NUL, so a match can never cover one; the scan itself stops
// at the first NUL so that nothing behind the text is taken for it.
const char* FindNoCase(const char* begin, const char* end, const char* pattern) {
  if (pattern[0] == '\0') return begin;
  for (const char* p = begin; p < end && *p != '\0'; ++p) {
    const char* q = p;
    const char* r = pattern;
    while (*r != '\0' && q < end && LowerAscii(*q) == LowerAscii(*r)) {
      ++q;
      ++r;
    }
    if (*r == '\0') return p;
  }
  return nullptr;
}

int DigitValue(char c, int base) {
  int value = 99;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

int64_t ReadNumber(const char* p, const char* end, int base) {
  while (p < end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (base == 16 && end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      DigitValue(p[2], 16) >= 0) {
    p += 2;
  }
  // Accumulate the magnitude, saturating just above the int64 range.
  const uint64_t limit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (; p < end; ++p) {
    int digit = DigitValue(*p, base);
    if (digit < 0) break;
    magnitude = magnitude > (limit - digit) / base ? limit : magnitude * base + digit;
  }
  if (negative) return magnitude >= limit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return magnitude >= limit ? INT64_MAX : static_cast<int64_t>(magnitude);
}

}  // namespace

const char* FindText(const char* begin, const char* end, const char* pattern) {
  if (begin >= end) return pattern[0] == '\0' ? begin : nullptr;
  // The same as the byte loop, at library speed: the text ends at its first
  // NUL, and a match of a NUL-free pattern counts only when no NUL is before
  // it. Both scans stop at the match, so a walk over many chunks stays linear.
  const auto* match = static_cast<const char*>(
      memmem(begin, static_cast<size_t>(end - begin), pattern, std::strlen(pattern)));
  if (match == nullptr || std::memchr(begin, '\0', static_cast<size_t>(match - begin)) != nullptr) {
    return nullptr;
  }
  return match;
}

const char* FindTextNoCase(const char* begin, const char* end, const char* pattern) {
  return FindNoCase(begin, end, pattern);
}

const char* FindCrlf(const char* begin, const char* end) {
  for (const char* from = begin; from < end;) {
    const auto* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<size_t>(end - from)));
    if (cr == nullptr || end - cr < 2) return nullptr;
    if (cr[1] == '\n') {
      return std::memchr(begin, '\0', static_cast<size_t>(cr - begin)) == nullptr ? cr : nullptr;
    }
    from = cr + 1;
  }
  return nullptr;
}

uint32_t TextLength(const char* text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text == '\0' || LowerAscii(*text) != LowerAscii(*prefix)) return false;
  }
  return true;
}

bool EqualsNoCase(const char* begin, const char* end, const char* word) {
  for (; begin < end; ++begin, ++word) {
    if (*word == '\0' || *begin == '\0' || LowerAscii(*begin) != LowerAscii(*word)) return false;
  }
  return *word == '\0';
}

void CopyText(char* target, uint32_t capacity, const char* source, uint32_t count) {
  if (capacity == 0) return;
  uint32_t n = 0;
  while (n < count && n + 1 < capacity && source[n] != '\0') {
    target[n] = source[n];
    ++n;
  }
  target[n] = '\0';
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int64_t ReadDecimal(const char* begin, const char* end) { return ReadNumber(begin, end, 10); }

int64_t ReadHex(const char* begin, const char* end) { return ReadNumber(begin, end, 16); }
