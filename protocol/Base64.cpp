/*
 * Packs each three bytes into 24 bits and writes them as four 6-bit indexes into the alphabet.
 */
#include "Base64.h"

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

uint32_t Base64Encode(const unsigned char* data, uint32_t length, char* out) {
  uint32_t written = 0;
  for (uint32_t i = 0; i < length; i += 3) {
    const uint32_t left = length - i;
    uint32_t group = uint32_t{data[i]} << 16;
    if (left > 1) group |= uint32_t{data[i + 1]} << 8;
    if (left > 2) group |= data[i + 2];
    out[written++] = ALPHABET[(group >> 18) & 63];
    out[written++] = ALPHABET[(group >> 12) & 63];
    // Missing bytes stay zero in the group and become '=': a lone 'M' (0x4D) gives indexes 19 and
    // 16, hence "TQ==".
    out[written++] = left > 1 ? ALPHABET[(group >> 6) & 63] : '=';
    out[written++] = left > 2 ? ALPHABET[group & 63] : '=';
  }
  return written;
}
