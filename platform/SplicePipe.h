#pragma once
// A kernel pipe that carries a pair's bytes from one socket to the other
// without copying them through the process: a receive moves up to the
// pipe's capacity from a socket into it (SocketPostRecvToPipe), and the
// send that follows moves all of them out to the other socket
// (SocketPostSendFromPipe). Between the two the pipe holds exactly the
// received bytes; the relay never reads them.
//
// Counted: PipeCreate gives one reference, each PipeAddRef one more, and
// the last PipeRelease closes both descriptors.
#include <cstdint>

using PIPE = struct PipeObject*;
inline constexpr PIPE INVALID_PIPE = nullptr;

// A pipe holding at least `capacity` bytes where the system allows it,
// otherwise its default size. INVALID_PIPE (errno) when none can be made.
PIPE PipeCreate(uint32_t capacity);
void PipeAddRef(PIPE pipe);
void PipeRelease(PIPE pipe);
