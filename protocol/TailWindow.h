#pragma once
// The 16 bytes kept directly before a context's data: the end of what was
// received before, so that a terminator split across receives is one run of
// bytes with the new data.
//
//   | tail: last 16 bytes so far | data[0 .. bytes-1] | NUL |
//
// Tail bytes never filled are zero; the window starts after the last zero.
#include <cstdint>

void TailClear(char* data);
// Where a search over the tail and the new data begins: back over the tail's
// bytes while they are not zero, at most 16.
const char* TailSearchStart(const char* data);
// The tail takes the last 16 bytes of the run old tail + the new `bytes`.
void TailKeep(char* data, uint32_t bytes);
// The run (tail + the first `length` bytes of data) ends with CR LF.
bool TailRunEndsWithCrlf(const char* data, uint32_t length);
