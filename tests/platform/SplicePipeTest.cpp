// Bytes carried from one socket to another through a splice pipe, with
// the same completions as buffer operations.
#include <sys/socket.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "PortFixture.h"
#include "SplicePipe.h"

namespace {

// The fixture's connection is the inbound side; `out` is a second
// connection tied to the same port, read by the test through `outPeer`.
class SplicePipeTest : public PortFixture {
 protected:
  void SetUp() override {
    PortFixture::SetUp();
    outPeer = test::ConnectLoopback(SocketLocalPort(listener));
    ASSERT_GE(outPeer, 0);
    out = SocketAccept(listener, nullptr);
    ASSERT_NE(out, INVALID_SOCKET);
    ASSERT_EQ(PortAssociate(port, out, KEY + 1), 0);
    pipe = PipeCreate(CAPACITY);
    ASSERT_NE(pipe, INVALID_PIPE);
  }

  void TearDown() override {
    SocketClose(out);
    test::CloseFd(outPeer);
    PipeRelease(pipe);
    PortFixture::TearDown();
  }

  // One receive into the pipe, then the send of all it took.
  int Relay(uint32_t* bytes) {
    OVERLAPPED op{};
    if (SocketPostRecvToPipe(socket, pipe, CAPACITY, &op) != 0) return PORT_FAILED;
    int rc = Next(5000, bytes);
    if (rc != PORT_OK || *bytes == 0) return rc;
    uint32_t received = *bytes;
    if (SocketPostSendFromPipe(out, pipe, received, &op) != 0) return PORT_FAILED;
    rc = Next(5000, bytes);
    EXPECT_EQ(*bytes, received) << "a send from the pipe moves all it holds";
    return rc;
  }

  static constexpr uint32_t CAPACITY = 48 * 1024;
  SOCKET out = INVALID_SOCKET;
  int outPeer = -1;
  PIPE pipe = INVALID_PIPE;
};

TEST_F(SplicePipeTest, BytesArriveUnchangedAndTheCloseEndsWithZero) {
  std::string data(3u << 20, '\0');
  std::mt19937 random(7);
  for (char& c : data) c = static_cast<char>(random());
  std::thread writer([&] {
    test::SendAll(peer, data);
    shutdown(peer, SHUT_WR);
  });
  std::string copy;
  std::thread reader([&] { copy = test::ReceiveUpTo(outPeer, data.size(), 30000); });
  uint32_t bytes = 1;
  size_t relayed = 0;
  while (bytes != 0) {
    ASSERT_EQ(Relay(&bytes), PORT_OK);
    EXPECT_LE(bytes, CAPACITY);
    relayed += bytes;
  }
  writer.join();
  reader.join();
  EXPECT_EQ(relayed, data.size());
  ASSERT_EQ(copy.size(), data.size());
  EXPECT_TRUE(copy == data);
}

TEST_F(SplicePipeTest, ReceiveWaitsForData) {
  OVERLAPPED op{};
  ASSERT_EQ(SocketPostRecvToPipe(socket, pipe, CAPACITY, &op), 0);
  EXPECT_EQ(Next(50), PORT_FAILED);
  ASSERT_TRUE(test::SendAll(peer, "later"));
  uint32_t bytes = 0;
  ASSERT_EQ(Next(5000, &bytes), PORT_OK);
  EXPECT_EQ(bytes, 5u);
  ASSERT_EQ(SocketPostSendFromPipe(out, pipe, bytes, &op), 0);
  ASSERT_EQ(Next(5000, &bytes), PORT_OK);
  EXPECT_EQ(test::ReceiveUpTo(outPeer, 5), "later");
}

// A send to a peer that has gone fails as an operation; the process is
// not killed by SIGPIPE, which splice raises unless it is blocked.
TEST_F(SplicePipeTest, SendToResetPeerFailsWithoutKillingTheProcess) {
  ASSERT_TRUE(test::SendAll(peer, std::string(20000, 'x')));
  OVERLAPPED op{};
  uint32_t bytes = 0;
  ASSERT_EQ(SocketPostRecvToPipe(socket, pipe, CAPACITY, &op), 0);
  ASSERT_EQ(Next(5000, &bytes), PORT_OK);
  ASSERT_GT(bytes, 0u);
  linger hard{1, 0};
  setsockopt(outPeer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  test::CloseFd(outPeer);
  ASSERT_TRUE(WaitSocketReadable(out));
  // The first send meets the reset, the second a socket that is gone (EPIPE).
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(SocketPostSendFromPipe(out, pipe, bytes, &op), 0);
    EXPECT_EQ(Next(5000), PORT_OPERATION_FAILED) << "send " << i;
  }
}

TEST(SplicePipeLifetime, LastReleaseClosesTheDescriptors) {
  int before = test::CountOpenDescriptors();
  PIPE pipe = PipeCreate(1u << 20);
  ASSERT_NE(pipe, INVALID_PIPE);
  PipeAddRef(pipe);
  EXPECT_EQ(test::CountOpenDescriptors(), before + 2);
  PipeRelease(pipe);
  EXPECT_EQ(test::CountOpenDescriptors(), before + 2);
  PipeRelease(pipe);
  EXPECT_EQ(test::CountOpenDescriptors(), before);
  PipeRelease(INVALID_PIPE);
}

TEST(SplicePipeLifetime, PostsWithoutAPipeFailAtOnce) {
  OVERLAPPED op{};
  EXPECT_EQ(SocketPostRecvToPipe(INVALID_SOCKET, INVALID_PIPE, 1, &op), -1);
  EXPECT_EQ(SocketPostSendFromPipe(INVALID_SOCKET, INVALID_PIPE, 1, &op), -1);
}

}  // namespace
