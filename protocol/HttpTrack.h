#pragma once
// HTTP/1.0 and HTTP/1.1 message boundaries: the request line, the status
// line, the header block and the body by Content-Length or chunked coding.
// Works on one side's record; the server side reads the request's method
// from the client side's record (`peer`).
#include <cstdint>

#include "MessageTrack.h"

// A receive that begins a message (the record was reset and
// messageComplete is still set). `kind` 0 parses a request, 2 and 14 a
// response; any other kind leaves TRACK_NONE (complete).
void HttpBegin(int kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
               uint32_t bytes);

// A receive that continues a message with a known length or chunked body;
// `base` is the message offset at which `data` begins (receivedBytes has
// already been advanced past it).
void HttpContinue(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint32_t base);
