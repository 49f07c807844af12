#pragma once
// The lines of an address filter, read exactly as written. One entry a
// line: a dotted quad of four decimal numbers 0 to 255 without leading
// zeros, optionally followed by "/0" to "/32", with blanks (spaces, tabs)
// around it. CR LF, LF or a lone CR ends a line; empty and blank lines are
// skipped. Anything else is not an entry: it is refused at Start and never
// read as some other rule.
#include <cstdint>
#include <string>

// Network byte order; a /0 rule has mask 0 and matches every address.
struct FILTER_RULE {
  uint32_t address;
  uint32_t mask;
};

enum : int { FILTER_LINE_RULE = 0, FILTER_LINE_EMPTY = 1, FILTER_LINE_BAD = -1 };

// Reads the line [begin, end), its line end excluded.
int ReadFilterLine(const char* begin, const char* end, FILTER_RULE* rule);

// Calls `each(begin, end)` for every line of `text` (may be null), in order.
template <typename Each>
void ForEachFilterLine(const char* text, Each each) {
  if (text == nullptr) return;
  const char* line = text;
  for (const char* p = text;; ++p) {
    if (*p != '\0' && *p != '\r' && *p != '\n') continue;
    each(line, p);
    if (*p == '\0') return;
    if (*p == '\r' && p[1] == '\n') ++p;
    line = p + 1;
  }
}

// The number (from 1) of the first line of `text` that is neither an entry
// nor empty, with its text in *line; 0 when there is none.
int FindBadFilterLine(const char* text, std::string* line);

// `Filter line 3: "127.0.0.2x" is not an address or an address/prefix.`
std::string BadFilterLineMessage(int number, const std::string& line);
