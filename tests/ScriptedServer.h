#pragma once
// A loopback server for the tests: each accepted connection is served by
// `serve(fd)` on a thread of its own; the server counts its connections.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

class ScriptedServer {
 public:
  using Serve = std::function<void(int fd)>;
  // On `port` (0: any free one) of 127.0.0.1.
  explicit ScriptedServer(Serve serve, int backlog = 64, uint16_t port = 0);
  // The same on `address` ("::1", "127.0.0.2").
  ScriptedServer(Serve serve, const char* address, uint16_t port);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void AcceptLoop();

  Serve serve_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::vector<std::thread> threads_;
  std::vector<int> fds_;
  std::thread acceptor_;
};

// One HTTP/1.1 exchange at a time: reads a request (Content-Length or
// chunked body), answers 200 with the request body echoed back, until the
// client closes. `log` (may be null) collects the raw bytes received.
void ServeEchoHttp(int fd, std::string* log = nullptr, std::mutex* logLock = nullptr);

// Reads one HTTP message (header block and its Content-Length or chunked
// body) from fd; the raw bytes, or "" when the peer closed first.
std::string ReadHttpMessage(int fd, int timeoutMs = 5000);

}  // namespace test
