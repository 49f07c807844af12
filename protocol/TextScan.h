#pragma once
// Bounded text scans over relayed bytes. Every scan stops at the first NUL
// it meets and never looks at or past `end`, so a receive terminated by a
// NUL can be searched without knowing whether binary data lies inside it.
#include <cstdint>

// The blanks isspace() knows in the C locale.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// First occurrence of `pattern` lying wholly in [begin, end), or nullptr.
const char* FindText(const char* begin, const char* end, const char* pattern);
// The same, letters compared without regard to case (a to z only).
const char* FindTextNoCase(const char* begin, const char* end, const char* pattern);
// FindText(begin, end, "\r\n"), found by its CR alone.
const char* FindCrlf(const char* begin, const char* end);

// Number of bytes before the first NUL, at most `limit`.
uint32_t TextLength(const char* text, uint32_t limit);

// `text` begins with `prefix` (case-sensitive / letters without case).
bool StartsWith(const char* text, const char* prefix);
bool StartsWithNoCase(const char* text, const char* prefix);

// [begin, end) holds exactly `word`, letters compared without regard to case.
bool EqualsNoCase(const char* begin, const char* end, const char* word);

// Copies at most `count` bytes of `source`, stopping at a NUL, into `target`
// of `capacity` bytes (so at most capacity - 1 characters), NUL-terminated.
void CopyText(char* target, uint32_t capacity, const char* source, uint32_t count);

char UpperAscii(char c);

// A signed 64-bit number at the start of [begin, end) as strtoll would
// read it: leading white space and a sign accepted, reading stops at the
// first character that is not a digit of the base, a value above the range
// reads as INT64_MAX and one below as INT64_MIN, and no digits read as 0.
// ReadHex also accepts a "0x" prefix.
int64_t ReadDecimal(const char* begin, const char* end);
int64_t ReadHex(const char* begin, const char* end);
