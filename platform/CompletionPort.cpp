#include "CompletionPort.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <vector>

#include "Event.h"
#include "PipeObject.h"
#include "PortInternal.h"
#include "SocketObject.h"

// The port is a queue of packets (intrusive, through the OVERLAPPED
// records, so queuing allocates nothing) plus one poller thread that waits
// in epoll for the sockets whose operations could not finish at once:
//
//   post ──try now──> done ──────────────────────────┐
//     └─ would block: pending in the socket          │
//        ├─ awaited: the poster polls, performs ─> done ─> to the poster
//        └─ else: poller: ready ─> perform ─> done ──┴─> queue ─> PortGet
//
// Sockets are registered one-shot, at the first operation that waits for
// the poller, and armed only for such operations, so the usual
// post-and-wait costs no epoll_ctl call.
struct CompletionPortObject {
  std::mutex lock;
  std::condition_variable ready;
  int sleepers = 0;
  OVERLAPPED* head = nullptr;
  OVERLAPPED* tail = nullptr;
  bool closing = false;

  int epollFd = -1;
  int wakeFd = -1;
  pthread_t poller{};
  bool pollerStarted = false;

  std::mutex retireLock;
  std::vector<SocketObject*> retired;
  bool retireWakePending = false;  // under retireLock
  std::atomic<bool> stopPoller{false};
};

namespace {
// Closed sockets waiting for the poller; past this many it is woken to
// free them, as it may otherwise sleep for as long as nobody needs it.
constexpr size_t RETIRE_BATCH = 64;
}  // namespace

namespace {

// Packets posted without a record travel in a record of the port's own.
struct OwnedPacket : OVERLAPPED {};
enum : int { OWNED_PACKET_ERROR = -1 };

// The sleeper is woken after the lock is let go, so that it does not wake
// only to wait for the lock.
void Enqueue(CompletionPortObject* port, OVERLAPPED* packet) {
  packet->nextPacket = nullptr;
  bool wake;
  {
    std::lock_guard guard(port->lock);
    if (port->tail != nullptr) {
      port->tail->nextPacket = packet;
    } else {
      port->head = packet;
    }
    port->tail = packet;
    wake = port->sleepers > 0;
  }
  if (wake) port->ready.notify_one();
}

void Complete(CompletionPortObject* port, uintptr_t key, PendingIo& io, uint32_t bytes,
              int error) {
  OVERLAPPED* overlapped = io.overlapped;
  io.overlapped = nullptr;
  io.pipe = INVALID_PIPE;  // its owner may close it once the packet is taken
  overlapped->packetBytes = bytes;
  overlapped->packetError = error;
  overlapped->packetKey = key;
  int32_t awaited = OVERLAPPED_AWAITED;
  if (std::atomic_ref(overlapped->awaitState)
          .compare_exchange_strong(awaited, OVERLAPPED_DELIVERED, std::memory_order_acq_rel)) {
    return;  // its poster finds it when its wait ends
  }
  Enqueue(port, overlapped);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The pipe is empty when a receive into it is posted, so a pipe that
// cannot take more is never the reason for EAGAIN: the socket is.
ssize_t ReceiveOnce(SocketObject* socket, PendingIo& io) {
  if (io.pipe != INVALID_PIPE) {
    return ::splice(socket->fd, nullptr, io.pipe->writeFd, nullptr, io.length,
                    SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  }
  return ::recv(socket->fd, io.buffer, io.length, MSG_DONTWAIT);
}

// A send into a socket whose peer has gone raises SIGPIPE unless told not
// to; splice cannot be told, so a thread that splices keeps SIGPIPE
// blocked (the error still comes back as EPIPE).
void BlockBrokenPipeSignal() {
  thread_local bool blocked = false;
  if (blocked) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  blocked = true;
}

ssize_t SendOnce(SocketObject* socket, PendingIo& io) {
  uint32_t left = io.length - io.done;
  if (io.pipe != INVALID_PIPE) {
    BlockBrokenPipeSignal();
    return ::splice(io.pipe->readFd, nullptr, socket->fd, nullptr, left,
                    SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  }
  return ::send(socket->fd, io.buffer + io.done, left, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Both run with the socket's lock held; true when the operation is done.
bool TryReceive(SocketObject* socket) {
  PendingIo& io = socket->receive;
  for (;;) {
    ssize_t n = ReceiveOnce(socket, io);
    if (n >= 0) {
      Complete(socket->port, socket->key, io, static_cast<uint32_t>(n), 0);
      return true;
    }
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return false;
    Complete(socket->port, socket->key, io, 0, errno);
    return true;
  }
}

bool TrySend(SocketObject* socket) {
  PendingIo& io = socket->send;
  while (io.done < io.length) {
    ssize_t n = SendOnce(socket, io);
    if (n >= 0) {
      io.done += static_cast<uint32_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return false;
    Complete(socket->port, socket->key, io, io.done, errno);
    return true;
  }
  Complete(socket->port, socket->key, io, io.length, 0);
  return true;
}

bool WaitsForPoller(const PendingIo& io) { return io.overlapped != nullptr && !io.selfPolled; }

// With the socket's lock held: asks the poller to watch the directions
// whose operations are pending and not polled by their posters. An
// operation the poller cannot be asked to watch would never complete: it
// fails with the error instead.
void Arm(SocketObject* socket) {
  uint32_t events = 0;
  if (WaitsForPoller(socket->receive)) events |= EPOLLIN | EPOLLRDHUP;
  if (WaitsForPoller(socket->send)) events |= EPOLLOUT;
  if (events == 0 || events == socket->armed) return;
  epoll_event event{};
  event.events = events | EPOLLONESHOT;
  event.data.ptr = socket;
  int op = socket->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (epoll_ctl(socket->port->epollFd, op, socket->fd, &event) == 0) {
    socket->registered = true;
    socket->armed = events;
    return;
  }
  socket->armed = 0;
  int error = errno;
  for (PendingIo* io : {&socket->receive, &socket->send}) {
    if (WaitsForPoller(*io)) Complete(socket->port, socket->key, *io, io->done, error);
  }
}

void ReleaseRetired(CompletionPortObject* port) {
  std::vector<SocketObject*> batch;
  {
    std::lock_guard guard(port->retireLock);
    batch.swap(port->retired);
    port->retireWakePending = false;
  }
  for (SocketObject* socket : batch) SocketRelease(socket);
}

void* PollerMain(void* argument) {
  auto* port = static_cast<CompletionPortObject*>(argument);
  epoll_event events[128];
  for (;;) {
    int count = epoll_wait(port->epollFd, events, 128, -1);
    if (count < 0 && errno != EINTR) break;
    bool stop = false;
    for (int i = 0; i < count; ++i) {
      auto* socket = static_cast<SocketObject*>(events[i].data.ptr);
      if (socket == nullptr) {
        uint64_t wakes;
        [[maybe_unused]] ssize_t n = read(port->wakeFd, &wakes, sizeof wakes);
        stop = port->stopPoller.load();
        continue;
      }
      std::lock_guard guard(socket->lock);
      if (socket->closed) continue;
      socket->armed = 0;  // the report disarmed it
      if (WaitsForPoller(socket->receive)) TryReceive(socket);
      if (WaitsForPoller(socket->send)) TrySend(socket);
      Arm(socket);
    }
    // Every report of this round has been handled: sockets closed before or
    // during it can no longer be named by one.
    ReleaseRetired(port);
    if (stop) break;
  }
  return nullptr;
}

// The poster stops waiting: the operation, if still pending, is left to
// the poller, which is armed for it.
int GiveUp(SocketObject* socket, OVERLAPPED* overlapped, int result) {
  std::lock_guard guard(socket->lock);
  for (PendingIo* io : {&socket->receive, &socket->send}) {
    if (io->overlapped == overlapped) io->selfPolled = false;
  }
  if (!socket->closed) Arm(socket);
  if (OverlappedIsDelivered(overlapped)) return WAIT_RESULT_FIRST;
  return result;
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

void OverlappedAwait(OVERLAPPED* overlapped) {
  std::atomic_ref(overlapped->awaitState).store(OVERLAPPED_AWAITED, std::memory_order_release);
}

bool OverlappedIsDelivered(OVERLAPPED* overlapped) {
  return std::atomic_ref(overlapped->awaitState).load(std::memory_order_acquire) ==
         OVERLAPPED_DELIVERED;
}

bool OverlappedTakeAwaited(OVERLAPPED* overlapped, uint32_t* bytes, int* error) {
  if (std::atomic_ref(overlapped->awaitState)
          .exchange(OVERLAPPED_QUEUED, std::memory_order_acq_rel) != OVERLAPPED_DELIVERED) {
    return false;
  }
  *bytes = overlapped->packetBytes;
  *error = overlapped->packetError;
  return true;
}

void PortForget(CompletionPortObject* port, SocketObject* socket) {
  if (!socket->registered) {
    // The poller never knew it: no report can name it.
    socket->references.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  epoll_ctl(port->epollFd, EPOLL_CTL_DEL, socket->fd, nullptr);
  bool wake;
  {
    std::lock_guard guard(port->retireLock);
    port->retired.push_back(socket);
    wake = port->retired.size() >= RETIRE_BATCH && !port->retireWakePending;
    if (wake) port->retireWakePending = true;
  }
  if (wake) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(port->wakeFd, &one, sizeof one);
  }
}

void PortFailPending(CompletionPortObject* port, uintptr_t key, PendingIo& io, int error) {
  if (io.overlapped == nullptr) return;
  // A send that was cut short still reports what reached the kernel.
  Complete(port, key, io, io.done, error);
}

COMPLETION_PORT PortCreate() {
  auto* port = new CompletionPortObject;
  port->epollFd = epoll_create1(EPOLL_CLOEXEC);
  port->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (port->epollFd < 0 || port->wakeFd < 0) {
    int error = errno;
    PortClose(port);
    errno = error;
    return INVALID_PORT;
  }
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.ptr = nullptr;
  int rc = epoll_ctl(port->epollFd, EPOLL_CTL_ADD, port->wakeFd, &wake);
  if (rc == 0) rc = pthread_create(&port->poller, nullptr, PollerMain, port);
  if (rc != 0) {
    int error = rc > 0 ? rc : errno;
    PortClose(port);
    errno = error;
    return INVALID_PORT;
  }
  port->pollerStarted = true;
  return port;
}

void PortClose(COMPLETION_PORT port) {
  if (port == INVALID_PORT) return;
  if (port->pollerStarted) {
    port->stopPoller = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(port->wakeFd, &one, sizeof one);
    pthread_join(port->poller, nullptr);
  }
  {
    std::lock_guard guard(port->lock);
    port->closing = true;
    port->ready.notify_all();
  }
  ReleaseRetired(port);
  for (OVERLAPPED* packet = port->head; packet != nullptr;) {
    OVERLAPPED* next = packet->nextPacket;
    if (packet->packetError == OWNED_PACKET_ERROR) delete static_cast<OwnedPacket*>(packet);
    packet = next;
  }
  if (port->epollFd >= 0) close(port->epollFd);
  if (port->wakeFd >= 0) close(port->wakeFd);
  delete port;
}

int PortAssociate(COMPLETION_PORT port, SOCKET socket, uintptr_t key) {
  if (port == INVALID_PORT || socket == INVALID_SOCKET) return Fail(EBADF);
  std::lock_guard guard(socket->lock);
  if (socket->closed) return Fail(EBADF);
  if (socket->port != nullptr) return Fail(EINVAL);
  // Registered with the poller only when an operation first waits for it
  // (see Arm): most sockets never do, and cost no epoll_ctl at all.
  socket->references.fetch_add(1, std::memory_order_relaxed);
  socket->port = port;
  socket->key = key;
  return 0;
}

int PortPost(COMPLETION_PORT port, uint32_t bytes, uintptr_t key, OVERLAPPED* overlapped) {
  if (port == INVALID_PORT) return Fail(EBADF);
  if (overlapped == nullptr) {
    overlapped = new OwnedPacket{};
    overlapped->packetError = OWNED_PACKET_ERROR;
  } else {
    overlapped->packetError = 0;
    std::atomic_ref(overlapped->awaitState).store(OVERLAPPED_QUEUED, std::memory_order_relaxed);
  }
  overlapped->packetBytes = bytes;
  overlapped->packetKey = key;
  Enqueue(port, overlapped);
  return 0;
}

int PortGet(COMPLETION_PORT port, uint32_t* bytes, uintptr_t* key, OVERLAPPED** overlapped,
            uint32_t timeoutMs) {
  *overlapped = nullptr;
  OVERLAPPED* packet;
  {
    std::unique_lock guard(port->lock);
    auto available = [port] { return port->head != nullptr || port->closing; };
    if (!available()) {
      ++port->sleepers;
      if (timeoutMs == WAIT_INFINITE) {
        port->ready.wait(guard, available);
      } else {
        port->ready.wait_for(guard, std::chrono::milliseconds(timeoutMs), available);
      }
      --port->sleepers;
    }
    packet = port->head;
    if (packet == nullptr) {
      errno = port->closing ? EBADF : ETIMEDOUT;
      return PORT_FAILED;
    }
    port->head = packet->nextPacket;
    if (port->head == nullptr) port->tail = nullptr;
  }
  *bytes = packet->packetBytes;
  *key = packet->packetKey;
  if (packet->packetError == OWNED_PACKET_ERROR) {
    delete static_cast<OwnedPacket*>(packet);
    return PORT_OK;
  }
  *overlapped = packet;
  if (packet->packetError != 0) {
    errno = packet->packetError;
    return PORT_OPERATION_FAILED;
  }
  return PORT_OK;
}

namespace {

int Post(SocketObject* socket, PendingIo SocketObject::*slot, char* buffer, PIPE pipe,
         uint32_t length, OVERLAPPED* overlapped, bool (*attempt)(SocketObject*)) {
  if (socket == INVALID_SOCKET || overlapped == nullptr) return Fail(EBADF);
  std::lock_guard guard(socket->lock);
  if (socket->closed) return Fail(EBADF);
  if (socket->port == nullptr) return Fail(EINVAL);
  PendingIo& io = socket->*slot;
  if (io.overlapped != nullptr) return Fail(EBUSY);
  io.overlapped = overlapped;
  io.buffer = buffer;
  io.pipe = pipe;
  io.length = length;
  io.done = 0;
  io.selfPolled = std::atomic_ref(overlapped->awaitState).load(std::memory_order_relaxed) ==
                  OVERLAPPED_AWAITED;
  if (!attempt(socket)) Arm(socket);
  return 0;
}

}  // namespace

int SocketPostSend(SOCKET socket, const char* buffer, uint32_t length, OVERLAPPED* overlapped) {
  // The buffer is only read; the record keeps one pointer type for both.
  return Post(socket, &SocketObject::send, const_cast<char*>(buffer), INVALID_PIPE, length,
              overlapped, TrySend);
}

int SocketPostRecv(SOCKET socket, char* buffer, uint32_t length, OVERLAPPED* overlapped) {
  return Post(socket, &SocketObject::receive, buffer, INVALID_PIPE, length, overlapped,
              TryReceive);
}

int SocketPostSendFromPipe(SOCKET socket, PIPE pipe, uint32_t length, OVERLAPPED* overlapped) {
  if (pipe == INVALID_PIPE) return Fail(EBADF);
  return Post(socket, &SocketObject::send, nullptr, pipe, length, overlapped, TrySend);
}

int SocketPostRecvToPipe(SOCKET socket, PIPE pipe, uint32_t length, OVERLAPPED* overlapped) {
  if (pipe == INVALID_PIPE) return Fail(EBADF);
  return Post(socket, &SocketObject::receive, nullptr, pipe, length, overlapped, TryReceive);
}

namespace {

// One operation a thread waits for: its socket, held for the wait.
struct AwaitedOp {
  SOCKET socket;
  OVERLAPPED* overlapped;
};

int AwaitHeld(AwaitedOp* ops, int count, EVENT stop, uint32_t timeoutMs, bool keep);

int GiveUpAll(AwaitedOp* ops, int count, int result) {
  bool delivered = false;
  for (int i = 0; i < count; ++i) {
    delivered |= GiveUp(ops[i].socket, ops[i].overlapped, result) == WAIT_RESULT_FIRST;
  }
  return delivered ? WAIT_RESULT_FIRST : result;
}

bool AnyDelivered(const AwaitedOp* ops, int count) {
  for (int i = 0; i < count; ++i) {
    if (OverlappedIsDelivered(ops[i].overlapped)) return true;
  }
  return false;
}

// A wait that ends with a delivery: the claims on the operations not
// delivered stay the caller's when it keeps them; any other end gives all
// of them up.
int EndWait(AwaitedOp* ops, int count, int result, bool keep) {
  if (result == WAIT_RESULT_FIRST && keep) return result;
  int ended = GiveUpAll(ops, count, result);
  return keep ? result : ended;
}

int AwaitOps(AwaitedOp* ops, int count, EVENT stop, uint32_t timeoutMs, bool keep) {
  for (int i = 0; i < count; ++i) SocketHold(ops[i].socket);
  int result = AwaitHeld(ops, count, stop, timeoutMs, keep);
  for (int i = 0; i < count; ++i) SocketUnhold(ops[i].socket);
  return result;
}

}  // namespace

int SocketAwait(SOCKET socket, OVERLAPPED* overlapped, EVENT stop, uint32_t timeoutMs) {
  if (OverlappedIsDelivered(overlapped)) return WAIT_RESULT_FIRST;
  AwaitedOp op{socket, overlapped};
  return AwaitOps(&op, 1, stop, timeoutMs, false);
}

int SocketAwaitEither(SOCKET first, OVERLAPPED* firstOp, SOCKET second, OVERLAPPED* secondOp,
                      EVENT stop, uint32_t timeoutMs) {
  AwaitedOp ops[2] = {{first, firstOp}, {second, secondOp}};
  if (AnyDelivered(ops, 2)) return WAIT_RESULT_FIRST;
  return AwaitOps(ops, 2, stop, timeoutMs, true);
}

void SocketGiveUp(SOCKET socket, OVERLAPPED* overlapped) {
  GiveUp(socket, overlapped, WAIT_RESULT_TIMEOUT);
}

// A claim given up is still its claimer's until OverlappedTakeAwaited ends
// it (whatever completes in between is delivered to the claimer), so only
// an operation that nobody claims can be claimed.
bool SocketClaimPending(SOCKET socket, OVERLAPPED* overlapped) {
  if (socket == INVALID_SOCKET) return false;
  std::lock_guard guard(socket->lock);
  if (socket->closed) return false;
  for (PendingIo* io : {&socket->receive, &socket->send}) {
    if (io->overlapped != overlapped || io->selfPolled) continue;
    int32_t unclaimed = OVERLAPPED_QUEUED;
    if (!std::atomic_ref(overlapped->awaitState)
             .compare_exchange_strong(unclaimed, OVERLAPPED_AWAITED, std::memory_order_acq_rel)) {
      return false;
    }
    io->selfPolled = true;
    return true;
  }
  return false;
}

namespace {

int AwaitHeld(AwaitedOp* ops, int count, EVENT stop, uint32_t timeoutMs, bool keep) {
  // The post has just tried the operation: without time to wait, looking
  // again at once would find the same.
  if (timeoutMs == 0) return EndWait(ops, count, WAIT_RESULT_TIMEOUT, keep);
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (AnyDelivered(ops, count)) return EndWait(ops, count, WAIT_RESULT_FIRST, keep);
    pollfd fds[3];
    AwaitedOp* polled[2];
    nfds_t active = 0;
    for (int i = 0; i < count; ++i) {
      SocketObject* socket = ops[i].socket;
      std::lock_guard guard(socket->lock);
      PendingIo* io = socket->receive.overlapped == ops[i].overlapped ? &socket->receive
                      : socket->send.overlapped == ops[i].overlapped  ? &socket->send
                                                                      : nullptr;
      // Not pending any more: its completion is on its way or delivered.
      if (io == nullptr || socket->closed) continue;
      fds[active] = {socket->fd, static_cast<short>(io == &socket->receive ? POLLIN : POLLOUT), 0};
      polled[active++] = &ops[i];
    }
    if (active == 0) return EndWait(ops, count, WAIT_RESULT_TIMEOUT, keep);
    nfds_t total = active;
    if (stop != nullptr) fds[total++] = {EventPollDescriptor(stop), POLLIN, 0};
    int timeout = -1;
    if (timeoutMs != WAIT_INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = left.count() <= 0 ? 0 : left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
    }
    int rc = ::poll(fds, total, timeout);
    if (rc < 0 && errno == EINTR) continue;
    if (stop != nullptr && fds[active].revents != 0) {
      return EndWait(ops, count, WAIT_RESULT_SECOND, keep);
    }
    if (rc <= 0) return EndWait(ops, count, WAIT_RESULT_TIMEOUT, keep);
    for (nfds_t i = 0; i < active; ++i) {
      if (fds[i].revents == 0) continue;
      SocketObject* socket = polled[i]->socket;
      std::lock_guard guard(socket->lock);
      if (socket->closed) continue;
      if (socket->receive.overlapped == polled[i]->overlapped) {
        TryReceive(socket);
      } else if (socket->send.overlapped == polled[i]->overlapped) {
        TrySend(socket);
      }
    }
  }
}

}  // namespace
