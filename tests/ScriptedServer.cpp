/*
 * Serves loopback connections from an accept thread that starts one more thread for each client,
 * and provides an HTTP echo to run on them. The listening socket is set up before the constructor
 * returns, so a client can connect at once. Descriptors and threads collect under one lock and are
 * released in the destructor. The HTTP functions gather bytes in a buffer and look for the end of
 * a message, reading more while there is none.
 */
#include "ScriptedServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "LoopbackClient.h"

namespace test {

ScriptedServer::ScriptedServer(Serve serve, int backlog, uint16_t port)
    : serve_(std::move(serve)), port_(port) {
  listenFd_ = ListenLoopback(&port_, backlog);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::ScriptedServer(Serve serve, const char* address, uint16_t port)
    : serve_(std::move(serve)), port_(port) {
  listenFd_ = ListenOn(address, &port_, 64);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  stopping_ = true;
  shutdown(listenFd_, SHUT_RDWR);
  // Once the acceptor has ended, nothing adds to threads_ or fds_, so the joins and closes below
  // need no lock.
  acceptor_.join();
  CloseFd(listenFd_);
  {
    std::lock_guard guard(lock_);
    // Wakes scripts blocked on their socket; one that waits for something else must end by itself,
    // or its join hangs. The descriptors are closed after the joins, so no running script can meet
    // a reused number.
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads_) t.join();
  for (int fd : fds_) close(fd);
}

void ScriptedServer::AcceptLoop() {
  while (!stopping_) {
    int fd = AcceptWithin(listenFd_, 100);
    // The 100 ms time-out also lands here, so stopping_ is looked at again even when no client
    // comes.
    if (fd < 0) continue;
    connections_.fetch_add(1);
    std::lock_guard guard(lock_);
    fds_.push_back(fd);
    // The peer sees the end as soon as the script returns. The descriptor stays open until the
    // destructor closes it, so a script must not close it itself.
    threads_.emplace_back([this, fd] { serve_(fd); shutdown(fd, SHUT_RDWR); });
  }
}

namespace {

bool ReadMore(int fd, std::string& buffer, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char chunk[65536];
  ssize_t n = recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

// Offset just behind a complete chunked body starting at `from`, or npos.
size_t ChunkedEnd(const std::string& data, size_t from) {
  size_t at = from;
  for (;;) {
    size_t eol = data.find("\r\n", at);
    if (eol == std::string::npos) return std::string::npos;
    unsigned long size = std::strtoul(data.c_str() + at, nullptr, 16);
    if (size == 0) {
      // The search starts at the line end of the zero chunk, so "0\r\n\r\n" matches without
      // trailers and any trailer lines are passed over.
      size_t end = data.find("\r\n\r\n", eol);
      return end == std::string::npos ? std::string::npos : end + 4;
    }
    // Skips the size line, the data and the line end behind it: for "5\r\nhello\r\n" at 0, eol is
    // 1 and the next chunk starts at 1 + 2 + 5 + 2 = 10.
    at = eol + 2 + size + 2;
    if (at > data.size()) return std::string::npos;
  }
}

size_t MessageEnd(const std::string& data) {
  size_t head = data.find("\r\n\r\n");
  if (head == std::string::npos) return std::string::npos;
  size_t body = head + 4;
  std::string header = data.substr(0, body);
  for (char& c : header) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (header.find("transfer-encoding: chunked") != std::string::npos) {
    return ChunkedEnd(data, body);
  }
  size_t cl = header.find("content-length:");
  // 15 is the length of "content-length:", and strtoul skips the blank after it. Without the
  // header the message ends with its header block.
  size_t length = cl == std::string::npos ? 0 : std::strtoul(header.c_str() + cl + 15, nullptr, 10);
  return data.size() >= body + length ? body + length : std::string::npos;
}

// The body of a message that ends at `end` (chunked bodies decoded).
std::string BodyOf(const std::string& message) {
  // Needs a complete message, as MessageEnd finds it; the searches here do not check for a missing
  // end.
  size_t body = message.find("\r\n\r\n") + 4;
  std::string header = message.substr(0, body);
  if (strcasestr(header.c_str(), "transfer-encoding: chunked") == nullptr) {
    return message.substr(body);
  }
  std::string out;
  size_t at = body;
  for (;;) {
    size_t eol = message.find("\r\n", at);
    unsigned long size = std::strtoul(message.c_str() + at, nullptr, 16);
    if (size == 0) return out;
    out.append(message, eol + 2, size);
    at = eol + 2 + size + 2;
  }
}

}  // namespace

std::string ReadHttpMessage(int fd, int timeoutMs) {
  std::string data;
  while (MessageEnd(data) == std::string::npos) {
    if (!ReadMore(fd, data, timeoutMs)) return "";
  }
  return data;
}

void ServeEchoHttp(int fd, std::string* log, std::mutex* logLock) {
  std::string pending;
  for (;;) {
    size_t end;
    while ((end = MessageEnd(pending)) == std::string::npos) {
      if (!ReadMore(fd, pending, 10000)) return;
    }
    std::string message = pending.substr(0, end);
    // Bytes behind the message stay for the next round, so requests sent back to back are answered
    // in order.
    pending.erase(0, end);
    if (log != nullptr) {
      std::lock_guard guard(*logLock);
      log->append(message);
    }
    std::string body = BodyOf(message);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body;
    if (!SendAll(fd, reply)) return;
  }
}

}  // namespace test
