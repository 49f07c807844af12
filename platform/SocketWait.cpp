/*
 * Tries send or recv first, polls only when the call reports EAGAIN, then tries again. The socket
 * must be non-blocking: otherwise the call itself would wait and timeoutMs would not apply.
 */
#include "SocketWait.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

#include "SocketObject.h"

namespace {

// 0 once `events` are ready on the socket, else ETIMEDOUT or the error.
int WaitFor(SOCKET socket, short events, uint32_t timeoutMs) {
  pollfd fd{socket->fd, events, 0};
  // poll takes an int, and a negative one would wait without end, so large values are capped.
  int timeout = timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs);
  int rc;
  do {
    rc = ::poll(&fd, 1, timeout);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return errno;
  // POLLERR and POLLHUP count as ready too; the caller's next send or recv then reports what
  // happened.
  return rc == 0 ? ETIMEDOUT : 0;
}

}  // namespace

int SocketSendWait(SOCKET socket, const char* data, uint32_t length, uint32_t timeoutMs) {
  if (socket == INVALID_SOCKET) return EBADF;
  uint32_t sent = 0;
  while (sent < length) {
    // With MSG_NOSIGNAL a broken connection gives EPIPE instead of raising SIGPIPE.
    ssize_t n = ::send(socket->fd, data + sent, length - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<uint32_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (int error = WaitFor(socket, POLLOUT, timeoutMs); error != 0) return error;
  }
  return 0;
}

int SocketRecvWait(SOCKET socket, char* out, uint32_t capacity, uint32_t timeoutMs,
                   uint32_t* received) {
  *received = 0;
  if (socket == INVALID_SOCKET) return EBADF;
  for (;;) {
    ssize_t n = ::recv(socket->fd, out, capacity, 0);
    if (n >= 0) {
      *received = static_cast<uint32_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (int error = WaitFor(socket, POLLIN, timeoutMs); error != 0) return error;
  }
}
