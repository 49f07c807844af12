#pragma once
// HTTP request and status lines that do not end in the receive that began
// their message: followed over the receives that carry them, so that a
// line cut anywhere is read as it would be whole (the version, method,
// target and status that the one-receive parse takes from it).
#include <cstdint>

#include "MessageTrack.h"

// The first receive of a message holds no end of its first line. True
// when it may still begin a request line (client data: a method of
// letters, '-' and '_', then anything but a NUL) or a status line (server
// data: the start of "HTTP/1."); the record then follows the line.
bool HttpFirstLineBegins(bool request, MESSAGE_TRACK& track, const char* data, uint32_t bytes);

// The next receive of a line being followed, `data` at message offset
// `base` with the tail before it. True once the line is read: a request
// line at its CR LF, a status line once its version is in; trackMode then
// says whether it was HTTP (TRACK_NONE: it was not, and nothing is kept).
bool HttpFirstLineGoesOn(bool request, MESSAGE_TRACK& track, const char* data, uint32_t bytes,
                         uint64_t base);
