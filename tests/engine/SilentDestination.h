#pragma once
// A destination that never answers: a listener whose accept queue is full,
// so that the kernel drops every further SYN and connects never finish.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "LoopbackClient.h"

namespace test {

class SilentDestination {
 public:
  SilentDestination() {
    fd_ = ListenLoopback(&port_, 0);
    for (int i = 0; i < 4; ++i) {
      int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(port_);
      sa.sin_addr.s_addr = LOOPBACK;
      connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      fillers_.push_back(f);
    }
    // A connection waiting to be accepted: the queue is full from here on.
    EXPECT_TRUE(WaitReadable(fd_, 10000));
  }
  ~SilentDestination() {
    for (int& f : fillers_) CloseFd(f);
    CloseFd(fd_);
  }
  SilentDestination(const SilentDestination&) = delete;
  SilentDestination& operator=(const SilentDestination&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace test
