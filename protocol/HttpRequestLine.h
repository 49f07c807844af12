#pragma once
// An HTTP request line, read byte by byte as it comes: the method (its
// first word), the target (from the first non-blank behind it), and the
// first " HTTP/1.0" and " HTTP/1.1" in it. A line read in the receive that
// began its message is judged by its version alone; one that goes past the
// end of a receive is followed only while it still looks like a request
// line: a method of letters, '-' and '_' (the first a letter), no NUL, at
// most 8192 bytes.
#include <cstdint>

#include "MessageTrack.h"

enum REQUEST_LINE_READ : int32_t {
  REQUEST_LINE_GOES_ON,   // into the next receive
  REQUEST_LINE_HTTP,      // ended: trackMode, method and url are set
  REQUEST_LINE_NOT_HTTP,  // no HTTP request line
};

// Reads the line on from the start of this receive, `data` at message
// offset `base`; once it has ended, `*next` is the byte behind its CR LF.
// A CR that ends a receive is one of the line's bytes unless the next
// receive begins with the LF of its CR LF.
REQUEST_LINE_READ ReadRequestLine(MESSAGE_TRACK& track, const char* data, uint32_t bytes,
                                  uint64_t base, const char** next);
