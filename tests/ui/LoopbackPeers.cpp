/*
 * Opens real loopback TCP sockets for tests, both listeners and a client. The listeners share one
 * routine that lets the kernel pick the port and reports the number back. The HTTP server serves a
 * single client on its own thread, and its destructor ends and joins that thread before it closes
 * the listener. The client sends one request and gathers bytes until the connection ends.
 */
#include "LoopbackPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ListenOnLoopback(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, so bind takes a free one and getsockname writes its number back into
  // address.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    // *port stays untouched on failure, so callers that begin with 0 report port 0.
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

void SetTimeouts(int fd) {
  // Five seconds bound each single send or recv, not the whole exchange.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  int fd = ListenOnLoopback(&port);
  if (fd >= 0) ::close(fd);
  return port;
}

BusyPort::BusyPort() { m_fd = ListenOnLoopback(&m_port); }
BusyPort::~BusyPort() {
  if (m_fd >= 0) ::close(m_fd);
}

OneShotHttpServer::OneShotHttpServer() {
  m_fd = ListenOnLoopback(&m_port);
  m_thread = std::thread([fd = m_fd] {
    int client = ::accept(fd, nullptr, nullptr);
    if (client < 0) return;
    SetTimeouts(client);
    std::string request;
    char buffer[4096];
    // Searches all bytes so far, since the blank line may be split between two reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(client);
  });
}

OneShotHttpServer::~OneShotHttpServer() {
  // Wakes a still-blocked accept.
  ::shutdown(m_fd, SHUT_RDWR);
  // Joined before the close, so the descriptor's number cannot be reused while the thread may
  // still be in accept.
  m_thread.join();
  ::close(m_fd);
}

std::string Exchange(uint16_t port, const std::string& request, bool overIPv6) {
  int fd = ::socket(overIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  SetTimeouts(fd);
  sockaddr_storage storage{};
  socklen_t size = sizeof(sockaddr_in);
  if (overIPv6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    address->sin6_port = htons(port);
    size = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address->sin_port = htons(port);
  }
  // Stays empty when connect or send fails, just as when the peer closes without answering.
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), size) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      reply.append(buffer, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return reply;
}
