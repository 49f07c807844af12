#pragma once
// A completion port with one accepted loopback connection tied to it:
// `socket` is our side, `peer` a plain POSIX socket for the test.
#include <gtest/gtest.h>

#include "CompletionPort.h"
#include "LoopbackClient.h"
#include "Socket.h"
#include "SocketObject.h"

class PortFixture : public ::testing::Test {
 protected:
  static constexpr uintptr_t KEY = 7;

  void SetUp() override {
    port = PortCreate();
    ASSERT_NE(port, INVALID_PORT);
    listener = SocketCreateListener();
    ASSERT_EQ(SocketBind(listener, EndpointIPv4(test::LOOPBACK, 0)), 0);
    ASSERT_EQ(SocketListen(listener, 4), 0);
    peer = test::ConnectLoopback(SocketLocalPort(listener));
    ASSERT_GE(peer, 0);
    socket = SocketAccept(listener, nullptr);
    ASSERT_NE(socket, INVALID_SOCKET);
    ASSERT_EQ(PortAssociate(port, socket, KEY), 0);
  }

  void TearDown() override {
    SocketClose(socket);
    SocketClose(listener);
    test::CloseFd(peer);
    PortClose(port);
  }

  // The next packet within `timeoutMs`; PORT_FAILED when none came.
  int Next(uint32_t timeoutMs, uint32_t* bytes = nullptr, OVERLAPPED** record = nullptr,
           uintptr_t* key = nullptr) {
    uint32_t b = 0;
    uintptr_t k = 0;
    OVERLAPPED* o = nullptr;
    int rc = PortGet(port, &b, &k, &o, timeoutMs);
    if (bytes) *bytes = b;
    if (record) *record = o;
    if (key) *key = k;
    return rc;
  }

  // Until `s` has something to take: data, the peer's close or a reset.
  // Looks past the socket object at its descriptor.
  static bool WaitSocketReadable(SOCKET s) { return test::WaitReadable(s->fd, 5000); }

  COMPLETION_PORT port = INVALID_PORT;
  SOCKET listener = INVALID_SOCKET;
  SOCKET socket = INVALID_SOCKET;
  int peer = -1;
};
