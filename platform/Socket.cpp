#include "Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "CompletionPort.h"
#include "PortInternal.h"
#include "SocketAddress.h"
#include "SocketObject.h"

namespace {

SOCKET Wrap(int fd) {
  if (fd < 0) return INVALID_SOCKET;
  auto* object = new SocketObject;
  object->fd = fd;
  return object;
}

int Result(int rc) { return rc == 0 ? 0 : -1; }

int Fail(int error) {
  errno = error;
  return -1;
}

// The descriptor of an open socket, or -1 (errno EBADF) once it is closed.
int Descriptor(SOCKET socket) {
  std::lock_guard guard(socket->lock);
  if (socket->closed) {
    errno = EBADF;
    return -1;
  }
  return socket->fd;
}

}  // namespace

void SocketHold(SOCKET socket) {
  socket->references.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard guard(socket->lock);
  ++socket->holds;
}

void SocketUnhold(SOCKET socket) {
  {
    std::lock_guard guard(socket->lock);
    if (--socket->holds == 0 && socket->closeDeferred) {
      ::close(socket->fd);
      socket->fd = -1;
      socket->closeDeferred = false;
    }
  }
  SocketRelease(socket);
}

void SocketRelease(SocketObject* socket) {
  if (socket->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete socket;
}

namespace {

// Set before connect and on the listener, whose accepted sockets inherit
// it: no option call per connection once it is open.
void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int SystemFamily(uint16_t family) { return family == ENDPOINT_IPV6 ? AF_INET6 : AF_INET; }

}  // namespace

SOCKET SocketCreate(uint16_t family) {
  SOCKET s = Wrap(
      ::socket(SystemFamily(family), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (s != INVALID_SOCKET) NoDelay(s->fd);
  return s;
}

SOCKET SocketCreateListener(uint16_t family) {
  SOCKET s = Wrap(::socket(SystemFamily(family), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (s != INVALID_SOCKET) {
    // A port can be bound again right after a run has stopped (its old
    // connections in TIME_WAIT); a port another socket listens on is still refused.
    int one = 1;
    setsockopt(s->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Whatever the system's default, "::" takes both families.
    int zero = 0;
    if (family == ENDPOINT_IPV6) setsockopt(s->fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    NoDelay(s->fd);
  }
  return s;
}

int SocketBind(SOCKET socket, const Endpoint& local) {
  // Linux lets a TCP socket bind the broadcast address; the address that
  // stands for "no address" must not be listened on.
  if (local.family == ENDPOINT_IPV4 && local.ipv4 == INADDR_NONE_VALUE) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  SocketAddress address = SocketAddressOf(local);
  std::lock_guard guard(socket->lock);
  if (socket->closed) return Fail(EBADF);
  return Result(::bind(socket->fd, address.Get(), address.length));
}

int SocketListen(SOCKET socket, int backlog) {
  std::lock_guard guard(socket->lock);
  if (socket->closed) return Fail(EBADF);
  return Result(::listen(socket->fd, backlog));
}

SOCKET SocketAccept(SOCKET socket, Endpoint* client) {
  for (;;) {
    int listenFd = Descriptor(socket);
    if (listenFd < 0) return INVALID_SOCKET;
    sockaddr_storage sa{};
    socklen_t size = sizeof sa;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &size,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      if (client != nullptr) *client = EndpointOf(sa);
      return Wrap(fd);
    }
    // A client that reset before it was taken is not the listener's failure.
    if (errno != EINTR && errno != ECONNABORTED) return INVALID_SOCKET;
  }
}

void SocketClose(SOCKET socket) {
  if (socket == INVALID_SOCKET) return;
  CompletionPortObject* port;
  {
    std::lock_guard guard(socket->lock);
    socket->closed = true;
    port = socket->port;
    if (port != nullptr) PortForget(port, socket);
    // A blocked accept on Linux wakes only for shutdown, not for close.
    ::shutdown(socket->fd, SHUT_RDWR);
    if (socket->holds == 0) {
      ::close(socket->fd);
      socket->fd = -1;
    } else {
      socket->closeDeferred = true;
    }
    if (port != nullptr) {
      PortFailPending(port, socket->key, socket->receive, ECANCELED);
      PortFailPending(port, socket->key, socket->send, ECANCELED);
    }
  }
  SocketRelease(socket);
}

uint16_t SocketLocalPort(SOCKET socket) {
  sockaddr_storage sa{};
  socklen_t size = sizeof sa;
  if (getsockname(socket->fd, reinterpret_cast<sockaddr*>(&sa), &size) != 0) return 0;
  return EndpointOf(sa).port;
}

int SocketConnectStart(SOCKET socket, const Endpoint& to) {
  SocketAddress address = SocketAddressOf(to);
  if (::connect(socket->fd, address.Get(), address.length) == 0) return 0;
  return errno;
}

int SocketWaitConnect(SOCKET socket, EVENT stop, uint32_t timeoutMs) {
  pollfd fds[2] = {{socket->fd, POLLOUT, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  if (stop != nullptr) {
    fds[1].fd = EventPollDescriptor(stop);
    count = 2;
  }
  int timeout = timeoutMs == WAIT_INFINITE ? -1
                : timeoutMs > INT_MAX            ? INT_MAX
                                                 : static_cast<int>(timeoutMs);
  int rc;
  do {
    rc = ::poll(fds, count, timeout);
  } while (rc < 0 && errno == EINTR);
  // The connect wins when both are ready, as with a wait on a list of events.
  if (rc <= 0 || fds[0].revents == 0) return ETIMEDOUT;
  return 0;
}

int SocketConnectResult(SOCKET socket) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

int SocketShutdownSend(SOCKET socket) {
  if (socket == INVALID_SOCKET) return Fail(EBADF);
  std::lock_guard guard(socket->lock);
  if (socket->closed) return Fail(EBADF);
  return Result(::shutdown(socket->fd, SHUT_WR));
}

int64_t SocketSentAgoMs(SOCKET socket) {
  if (socket == INVALID_SOCKET) return -1;
  std::lock_guard guard(socket->lock);
  if (socket->closed) return -1;
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(socket->fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  return info.tcpi_last_data_sent;
}

bool SocketAtEnd(SOCKET socket) {
  if (socket == INVALID_SOCKET) return false;
  std::lock_guard guard(socket->lock);
  if (socket->closed) return false;
  char byte;
  return ::recv(socket->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}
