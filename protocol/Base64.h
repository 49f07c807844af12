#pragma once
// Base64 with the standard alphabet and '=' padding (RFC 4648, section 4),
// as HTTP's Basic credentials use it.
#include <cstdint>

// The length of the encoding of `length` bytes.
constexpr uint32_t Base64Length(uint32_t length) { return (length + 2) / 3 * 4; }

// Writes the encoding of data[0 .. length-1] to `out` (room for
// Base64Length(length) bytes; no NUL is written) and returns its length.
uint32_t Base64Encode(const unsigned char* data, uint32_t length, char* out);
