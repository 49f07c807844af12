/*
 * Creates and counts kernel pipes whose two ends are non-blocking and closed on exec.
 */
#include "SplicePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "PipeObject.h"

PIPE PipeCreate(uint32_t capacity) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return INVALID_PIPE;
  // Best effort: a smaller pipe only makes receives smaller.
  if (capacity > static_cast<uint32_t>(::fcntl(fds[1], F_GETPIPE_SZ))) {
    ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(capacity));
  }
  auto* pipe = new PipeObject;
  pipe->readFd = fds[0];
  pipe->writeFd = fds[1];
  return pipe;
}

void PipeAddRef(PIPE pipe) { pipe->references.fetch_add(1, std::memory_order_relaxed); }

void PipeRelease(PIPE pipe) {
  if (pipe == INVALID_PIPE) return;
  // fetch_sub returns the count from before, so 1 means the last reference is gone;
  // acquire-release orders other threads' earlier use before the closing.
  if (pipe->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  ::close(pipe->readFd);
  ::close(pipe->writeFd);
  delete pipe;
}
