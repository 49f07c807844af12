// The cost of one hand-over through the completion port: a posted packet
// taken by the same thread, one taken by another thread that answers, and a
// small send and receive over a loopback pair tied to the port.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "CompletionPort.h"
#include "Socket.h"

namespace {

constexpr uint32_t LOOPBACK = 0x0100007F;  // 127.0.0.1 in network byte order
constexpr uintptr_t STOP = 0;
constexpr uintptr_t PING = 1;

void BM_PortPostGet(benchmark::State& state) {
  COMPLETION_PORT port = PortCreate();
  if (port == INVALID_PORT) {
    state.SkipWithError("PortCreate failed");
    return;
  }
  OVERLAPPED record{};
  uint32_t bytes;
  uintptr_t key;
  OVERLAPPED* taken;
  for (auto _ : state) {
    PortPost(port, 100, PING, &record);
    if (PortGet(port, &bytes, &key, &taken, WAIT_INFINITE) != PORT_OK) {
      state.SkipWithError("PortGet failed");
      break;
    }
    benchmark::DoNotOptimize(taken);
  }
  state.SetItemsProcessed(state.iterations());
  PortClose(port);
}
BENCHMARK(BM_PortPostGet);

// Two ports, one for each direction, so that every packet is surely taken by
// the other thread; each item is one round trip (two hand-overs).
void BM_PortPingPong(benchmark::State& state) {
  COMPLETION_PORT there = PortCreate();
  COMPLETION_PORT back = PortCreate();
  if (there == INVALID_PORT || back == INVALID_PORT) {
    state.SkipWithError("PortCreate failed");
    return;
  }
  std::thread echo([&] {
    uint32_t bytes;
    uintptr_t key;
    OVERLAPPED* taken;
    OVERLAPPED answer{};
    while (PortGet(there, &bytes, &key, &taken, WAIT_INFINITE) == PORT_OK && key != STOP) {
      answer = OVERLAPPED{};
      PortPost(back, bytes, key, &answer);
    }
  });
  OVERLAPPED record{};
  uint32_t bytes;
  uintptr_t key;
  OVERLAPPED* taken;
  for (auto _ : state) {
    record = OVERLAPPED{};
    PortPost(there, 100, PING, &record);
    if (PortGet(back, &bytes, &key, &taken, 10000) != PORT_OK) {
      state.SkipWithError("no answer within 10 s");
      break;
    }
  }
  PortPost(there, 0, STOP, nullptr);
  echo.join();
  state.SetItemsProcessed(state.iterations());
  PortClose(there);
  PortClose(back);
}
BENCHMARK(BM_PortPingPong)->UseRealTime();

// A connected loopback pair, both ends ours and tied to one port.
struct Pair {
  COMPLETION_PORT port = PortCreate();
  SOCKET listener = SocketCreateListener();
  SOCKET a = INVALID_SOCKET;
  SOCKET b = INVALID_SOCKET;

  bool Open() {
    if (port == INVALID_PORT || listener == INVALID_SOCKET) return false;
    if (SocketBind(listener, EndpointIPv4(LOOPBACK, 0)) != 0 || SocketListen(listener, 4) != 0) {
      return false;
    }
    a = SocketCreate();
    if (a == INVALID_SOCKET) return false;
    int rc = SocketConnectStart(a, EndpointIPv4(LOOPBACK, SocketLocalPort(listener)));
    if (rc == EINPROGRESS) {
      if (SocketWaitConnect(a, nullptr, 5000) != 0 || SocketConnectResult(a) != 0) return false;
    } else if (rc != 0) {
      return false;
    }
    b = SocketAccept(listener, nullptr);
    return b != INVALID_SOCKET && PortAssociate(port, a, 1) == 0 && PortAssociate(port, b, 2) == 0;
  }
  ~Pair() {
    if (a != INVALID_SOCKET) SocketClose(a);
    if (b != INVALID_SOCKET) SocketClose(b);
    if (listener != INVALID_SOCKET) SocketClose(listener);
    // Closing delivers the packets still pending; take them before the port goes.
    uint32_t bytes;
    uintptr_t key;
    OVERLAPPED* taken;
    while (port != INVALID_PORT && PortGet(port, &bytes, &key, &taken, 100) != PORT_FAILED) {
    }
    if (port != INVALID_PORT) PortClose(port);
  }
};

// Takes packets until the send's and the receive's have both come; false on
// a failure. A receive may bring fewer than the bytes sent: it is posted again.
bool Exchange(Pair& pair, OVERLAPPED* send, OVERLAPPED* recv, char* in, uint32_t length) {
  bool sent = false;
  uint32_t received = 0;
  for (int packets = 0; packets < 1000 && !(sent && received == length); ++packets) {
    uint32_t bytes;
    uintptr_t key;
    OVERLAPPED* taken;
    if (PortGet(pair.port, &bytes, &key, &taken, 5000) != PORT_OK) return false;
    if (taken == send) {
      sent = true;
    } else if (taken == recv) {
      if (bytes == 0) return false;
      received += bytes;
      if (received < length) {
        *recv = OVERLAPPED{};
        if (SocketPostRecv(pair.b, in + received, length - received, recv) != 0) return false;
      }
    }
  }
  return sent && received == length;
}

// recvFirst: the receive waits for the data (completed through the port's
// poller); otherwise the data is there and both complete inside their posts.
void PairExchange(benchmark::State& state, bool recvFirst) {
  Pair pair;
  if (!pair.Open()) {
    state.SkipWithError("no loopback pair");
    return;
  }
  char out[100];
  char in[100];
  std::memset(out, 'x', sizeof out);
  OVERLAPPED send{};
  OVERLAPPED recv{};
  for (auto _ : state) {
    send = OVERLAPPED{};
    recv = OVERLAPPED{};
    int rc;
    if (recvFirst) {
      rc = SocketPostRecv(pair.b, in, sizeof in, &recv) | SocketPostSend(pair.a, out, sizeof out, &send);
    } else {
      rc = SocketPostSend(pair.a, out, sizeof out, &send) | SocketPostRecv(pair.b, in, sizeof in, &recv);
    }
    if (rc != 0 || !Exchange(pair, &send, &recv, in, sizeof in)) {
      state.SkipWithError("the exchange failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof out));
}

void BM_SocketSendThenRecv(benchmark::State& state) { PairExchange(state, false); }
BENCHMARK(BM_SocketSendThenRecv)->UseRealTime();

void BM_SocketRecvThenSend(benchmark::State& state) { PairExchange(state, true); }
BENCHMARK(BM_SocketRecvThenSend)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
