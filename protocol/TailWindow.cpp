#include "TailWindow.h"

#include <cstring>

#include "MessageTrack.h"

void TailClear(char* data) { std::memset(data - TRACK_TAIL_SIZE, 0, TRACK_TAIL_SIZE); }

const char* TailSearchStart(const char* data) {
  const char* start = data;
  for (uint32_t k = 0; k < TRACK_TAIL_SIZE && start[-1] != '\0'; ++k) --start;
  return start;
}

void TailKeep(char* data, uint32_t bytes) {
  // The tail and the data are one run, so the last 16 bytes of it lie at
  // data + bytes - 16 whether or not they reach back into the old tail.
  if (bytes == 0) return;
  const char* last = bytes >= TRACK_TAIL_SIZE ? data + (bytes - TRACK_TAIL_SIZE)
                                              : data - (TRACK_TAIL_SIZE - bytes);
  std::memmove(data - TRACK_TAIL_SIZE, last, TRACK_TAIL_SIZE);
}

bool TailRunEndsWithCrlf(const char* data, uint32_t length) {
  if (length >= 2) return data[length - 2] == '\r' && data[length - 1] == '\n';
  return length == 1 && data[-1] == '\r' && data[0] == '\n';
}
