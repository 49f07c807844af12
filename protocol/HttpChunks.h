#pragma once
// Chunked bodies: from size line to size line, the chunks' data only
// counted, then the last chunk's trailer up to its empty line. The size
// line and trailer line being looked for end at expectedBytes; a size line
// cut by a receive is carried in chunkLine (as far as it holds).
#include <cstdint>

#include "MessageTrack.h"

// The body begins at message offset `bodyOffset`, in this receive or at
// its end; `data` is at message offset `base`.
void BeginChunks(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base,
                 uint64_t bodyOffset);
// A receive that goes on with the chunks. It looks back at data[-1] (the
// tail's last byte) for a CR LF cut in two.
void ContinueChunks(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base);
// A receive that goes on with the trailer.
void ContinueTrailer(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base);
