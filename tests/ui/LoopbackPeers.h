#pragma once
// Real sockets on 127.0.0.1 for the window tests: a free port, a port held
// busy by a listener, a one-shot HTTP server and a client.
#include <cstdint>
#include <string>
#include <thread>

// A port nobody listens on right now.
uint16_t FreeLoopbackPort();

// Listens on a port for as long as it lives.
class BusyPort {
 public:
  BusyPort();
  ~BusyPort();
  uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// Answers one HTTP request with a short reply, then closes.
class OneShotHttpServer {
 public:
  OneShotHttpServer();
  ~OneShotHttpServer();
  uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

// Sends `request` to 127.0.0.1:port (to [::1]:port `overIPv6`) and returns
// everything read until the peer closes (or 5 s pass).
std::string Exchange(uint16_t port, const std::string& request, bool overIPv6 = false);
