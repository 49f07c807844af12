#pragma once
// The lines of an address filter, read exactly as written. One entry a
// line, with blanks (spaces, tabs) around it:
// - an IPv4 address, a dotted quad of four decimal numbers 0 to 255 without
//   leading zeros, optionally followed by "/0" to "/32";
// - an IPv6 address in its full or compressed form, its last 32 bits
//   optionally a dotted quad ("2001:db8::/32", "::1", "::ffff:10.0.0.0/104"),
//   optionally followed by "/0" to "/128"; without brackets and without a
//   zone ("fe80::1%eth0" is not an entry): a rule names addresses, whatever
//   interface a client comes from.
// A prefix is a decimal number without leading zeros or sign. CR LF, LF or
// a lone CR ends a line; empty and blank lines are skipped. Anything else is
// not an entry: it is refused at Start and never read as some other rule.
//
// A mapped rule ::ffff:a.b.c.d/n with n of 96 or more is read as the IPv4
// rule a.b.c.d/(n-96), since a mapped client is an IPv4 client. With a
// shorter prefix it stays an IPv6 rule, and like every IPv6 rule it matches
// IPv6 clients only.
#include <cstdint>
#include <string>

#include "Endpoint.h"

// Addresses and masks in network byte order, the address bits beyond the
// prefix cleared; a /0 rule has an all-zero mask and matches every address
// of its family. The fields of the other family are zero.
struct FILTER_RULE {
  uint16_t family;  // ENDPOINT_IPV4 or ENDPOINT_IPV6
  uint32_t address;
  uint32_t mask;
  uint8_t address6[16];
  uint8_t mask6[16];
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
