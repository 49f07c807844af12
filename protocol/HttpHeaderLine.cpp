#include "HttpHeaderLine.h"

#include "TextScan.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum : uint32_t {
  HEADER_CHUNKED = 1u << 1,
  HEADER_LENGTH = 1u << 2,
  HEADER_CONNECTION = 1u << 3,
  HEADER_CONNECTION_CLOSE = 1u << 4,
  HEADER_EXPECT = 1u << 5,
  HEADER_EXPECT_CONTINUE = 1u << 6,
};

constexpr char kChunked[] = "Transfer-Encoding: chunked";
constexpr char kLength[] = "Content-Length:";
constexpr char kConnection[] = "Connection:";
constexpr char kExpect[] = "Expect:";

// headerLineState: the names the line in progress may still begin with
// (from its first byte on, each only while no earlier line had it), then,
// once one of them is whole, what its value has shown so far.
enum : uint32_t {
  LINE_MAY_BE_CHUNKED = 1u << 0,
  LINE_MAY_BE_LENGTH = 1u << 1,
  LINE_MAY_BE_CONNECTION = 1u << 2,
  LINE_MAY_BE_EXPECT = 1u << 3,
  LINE_NAMES = 0xFu,
  LINE_IN_LENGTH = 1u << 4,      // reading the number
  LINE_IN_CONNECTION = 1u << 5,  // the value still matches "close" so far
  LINE_IN_EXPECT = 1u << 6,      // the value still matches "100-continue" so far
  LINE_VALUE_BEGUN = 1u << 7,  // the blanks before the value (or number) are behind
  LINE_NEGATIVE = 1u << 8,
};

struct HeaderName {
  const char* text;
  uint32_t length;
  uint32_t candidate;
  bool noCase;
};

// As a search over the whole block would find them: chunked is a prefix
// of the line, Expect is matched without case, the others exactly.
constexpr HeaderName kNames[] = {
    {kChunked, sizeof kChunked - 1, LINE_MAY_BE_CHUNKED, false},
    {kLength, sizeof kLength - 1, LINE_MAY_BE_LENGTH, false},
    {kConnection, sizeof kConnection - 1, LINE_MAY_BE_CONNECTION, false},
    {kExpect, sizeof kExpect - 1, LINE_MAY_BE_EXPECT, true},
};

constexpr char kClose[] = "close";
constexpr char kContinue[] = "100-continue";

void NameMatched(HTTP_TRACK& http, uint32_t candidate) {
  uint32_t& seen = http.headerSeen;
  uint32_t& state = http.headerLineState;
  state &= ~LINE_NAMES;  // the names differ early: no other can match too
  if (candidate == LINE_MAY_BE_CHUNKED) {
    seen |= HEADER_CHUNKED;
  } else if (candidate == LINE_MAY_BE_LENGTH) {
    seen |= HEADER_LENGTH;
    http.headerLength = 0;
    state |= LINE_IN_LENGTH;
  } else if (candidate == LINE_MAY_BE_CONNECTION) {
    seen |= HEADER_CONNECTION;
    state |= LINE_IN_CONNECTION;
  } else {
    seen |= HEADER_EXPECT;
    state |= LINE_IN_EXPECT;
  }
}

// As UpperAscii would compare them for a name without case.
bool SameByte(const HeaderName& name, char c, char want) {
  if (c == want) return true;
  char lower = static_cast<char>(c | 0x20);
  return name.noCase && (c ^ 0x20) == want && lower >= 'a' && lower <= 'z';
}

// The line's bytes [p, end) from `position` on, while it may still begin
// with a name: each name still possible is compared as far as the bytes
// go. Returns how many of them the names took.
uint32_t TakeNameBytes(HTTP_TRACK& http, const char* p, const char* end, uint32_t position) {
  const uint32_t count = static_cast<uint32_t>(end - p);
  if (position == 0 && *p != 'C' && *p != 'T' && (*p | 0x20) != 'e') {
    http.headerLineState &= ~LINE_NAMES;  // most lines: none of the names
    return count;
  }
  uint32_t taken = 0;
  for (const HeaderName& name : kNames) {
    if ((http.headerLineState & name.candidate) == 0) continue;
    uint32_t left = name.length - position;
    uint32_t n = left < count ? left : count;
    uint32_t i = 0;
    while (i < n && SameByte(name, p[i], name.text[position + i])) ++i;
    if (i < n) {
      http.headerLineState &= ~name.candidate;
    } else if (n == left) {
      NameMatched(http, name.candidate);
      return left;
    }
    if (n > taken) taken = n;
  }
  // No name matched; the ones still possible took every byte.
  return (http.headerLineState & LINE_NAMES) != 0 ? count : taken;
}

// The Content-Length number as ReadDecimal reads it in one piece: blanks,
// a sign, digits, the value clamped to the 64-bit range as it grows.
void TakeNumberByte(HTTP_TRACK& http, char c) {
  uint32_t& state = http.headerLineState;
  if ((state & LINE_VALUE_BEGUN) == 0) {
    if (IsSpace(c)) return;
    state |= LINE_VALUE_BEGUN;
    if (c == '+' || c == '-') {
      if (c == '-') state |= LINE_NEGATIVE;
      return;
    }
  }
  if (!IsDigit(c)) {
    state &= ~LINE_IN_LENGTH;
    return;
  }
  int64_t digit = c - '0';
  int64_t& value = http.headerLength;
  if (state & LINE_NEGATIVE) {
    value = value < (INT64_MIN + digit) / 10 ? INT64_MIN : value * 10 - digit;
  } else {
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
}

// A value compared with `word` without case, after the spaces behind the
// colon; any byte beyond the word, or unlike it, ends the match.
void TakeWordByte(HTTP_TRACK& http, char c, uint32_t inBit, const char* word,
                  uint32_t wordLength) {
  uint32_t& state = http.headerLineState;
  if ((state & LINE_VALUE_BEGUN) == 0) {
    if (c == ' ') return;
    state |= LINE_VALUE_BEGUN;
  }
  uint32_t& matched = http.headerValueMatched;
  if (matched < wordLength && UpperAscii(c) == UpperAscii(word[matched])) {
    ++matched;
  } else {
    state &= ~inBit;
  }
}

}  // namespace

void BeginHeaderLine(HTTP_TRACK& http) {
  uint32_t seen = http.headerSeen;
  uint32_t state = LINE_MAY_BE_CHUNKED;
  if ((seen & HEADER_LENGTH) == 0) state |= LINE_MAY_BE_LENGTH;
  if ((seen & HEADER_CONNECTION) == 0) state |= LINE_MAY_BE_CONNECTION;
  if ((seen & HEADER_EXPECT) == 0) state |= LINE_MAY_BE_EXPECT;
  http.headerLineState = state;
  http.headerValueMatched = 0;
  http.headerLineLength = 0;
}

// Once nothing is left to learn from the line, its other bytes are only
// counted.
void FeedHeaderLine(HTTP_TRACK& http, const char* p, const char* end) {
  uint32_t position = http.headerLineLength;
  uint32_t count = static_cast<uint32_t>(end - p);
  http.headerLineLength = count > UINT32_MAX - position ? UINT32_MAX : position + count;
  while (p < end) {
    uint32_t state = http.headerLineState;
    if (state & LINE_NAMES) {
      uint32_t taken = TakeNameBytes(http, p, end, position);
      p += taken;
      position += taken;
      continue;
    }
    if (state & LINE_IN_LENGTH) {
      TakeNumberByte(http, *p);
    } else if (state & LINE_IN_CONNECTION) {
      TakeWordByte(http, *p, LINE_IN_CONNECTION, kClose, sizeof kClose - 1);
    } else if (state & LINE_IN_EXPECT) {
      TakeWordByte(http, *p, LINE_IN_EXPECT, kContinue, sizeof kContinue - 1);
    } else {
      return;
    }
    ++p;
    ++position;
  }
}

void EndHeaderLine(HTTP_TRACK& http) {
  uint32_t state = http.headerLineState;
  if ((state & LINE_IN_CONNECTION) && http.headerValueMatched == sizeof kClose - 1) {
    http.headerSeen |= HEADER_CONNECTION_CLOSE;
  }
  if ((state & LINE_IN_EXPECT) && http.headerValueMatched == sizeof kContinue - 1) {
    http.headerSeen |= HEADER_EXPECT_CONTINUE;
  }
}

HeaderFacts GatheredFacts(const HTTP_TRACK& http) {
  HeaderFacts facts{};
  facts.chunked = (http.headerSeen & HEADER_CHUNKED) != 0;
  facts.hasLength = (http.headerSeen & HEADER_LENGTH) != 0;
  facts.length = http.headerLength;
  facts.connectionClose = (http.headerSeen & HEADER_CONNECTION_CLOSE) != 0;
  facts.expectContinue = (http.headerSeen & HEADER_EXPECT_CONTINUE) != 0;
  return facts;
}
