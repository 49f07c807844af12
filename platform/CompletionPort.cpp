#include "CompletionPort.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <vector>

#include "PipeObject.h"
#include "PortInternal.h"
#include "SocketAddress.h"
#include "SocketObject.h"

// A port is two queues of packets (intrusive, through the OVERLAPPED
// records, so queuing allocates nothing) and an epoll set that its own
// thread polls:
//
//   post ──try now──> done ─────────────────────────> ready ─> PortGet
//     └─ would block: pending in the socket             ^
//        PortGet, nothing ready: epoll ─> perform ─> done
//   PortPost from another thread ─> posted (locked) ─> ready, eventfd wakes
//
// Sockets join the set edge-triggered for every event at the first
// operation that has to wait, and are never armed again: an operation that
// would block just waits for the next edge, which costs no system call.
struct CompletionPortObject {
  // The port's own thread only.
  OVERLAPPED* readyHead = nullptr;
  OVERLAPPED* readyTail = nullptr;
  int takenSincePoll = 0;
  pthread_t owner{};
  std::atomic<bool> ownerKnown{false};

  // Packets from other threads.
  std::mutex lock;
  OVERLAPPED* postedHead = nullptr;
  OVERLAPPED* postedTail = nullptr;
  std::atomic<bool> posted{false};
  std::atomic<bool> wakePending{false};

  int epollFd = -1;
  int wakeFd = -1;
  // Empty pipes for the receives of the port's sockets, and where their
  // buffers come from (its own thread).
  std::vector<PIPE> idlePipes;
  BUFFER_SOURCE buffers{};
};

namespace {

// Empty pipes a port keeps for its next receives; more are closed.
constexpr size_t IDLE_PIPES_KEPT = 8;

// Ready completions taken one after another before the sockets are polled
// again, so that a stream that always completes at once cannot starve the
// others.
constexpr int POLL_EVERY = 64;

// Packets posted without a record travel in a record of the port's own.
struct OwnedPacket : OVERLAPPED {};
enum : int { OWNED_PACKET_ERROR = -1 };

void Append(OVERLAPPED*& head, OVERLAPPED*& tail, OVERLAPPED* packet) {
  packet->nextPacket = nullptr;
  if (tail != nullptr) {
    tail->nextPacket = packet;
  } else {
    head = packet;
  }
  tail = packet;
}

bool OnOwnThread(CompletionPortObject* port) {
  return port->ownerKnown.load(std::memory_order_acquire) &&
         pthread_equal(port->owner, pthread_self()) != 0;
}

void Wake(CompletionPortObject* port) {
  if (port->wakePending.exchange(true)) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(port->wakeFd, &one, sizeof one);
}

// From the port's own thread straight to the ready queue; from any other
// through the locked one, with a wake-up.
void Deliver(CompletionPortObject* port, OVERLAPPED* packet) {
  if (OnOwnThread(port)) {
    Append(port->readyHead, port->readyTail, packet);
    return;
  }
  {
    std::lock_guard guard(port->lock);
    Append(port->postedHead, port->postedTail, packet);
    port->posted.store(true, std::memory_order_relaxed);
  }
  Wake(port);
}

void TakePosted(CompletionPortObject* port) {
  if (!port->posted.load(std::memory_order_relaxed)) return;
  std::lock_guard guard(port->lock);
  if (port->postedHead == nullptr) return;
  if (port->readyTail != nullptr) {
    port->readyTail->nextPacket = port->postedHead;
  } else {
    port->readyHead = port->postedHead;
  }
  port->readyTail = port->postedTail;
  port->postedHead = port->postedTail = nullptr;
  port->posted.store(false, std::memory_order_relaxed);
}

void Complete(CompletionPortObject* port, uintptr_t key, PendingIo& io, uint32_t bytes,
              int error) {
  OVERLAPPED* overlapped = io.overlapped;
  io.overlapped = nullptr;
  io.pipe = INVALID_PIPE;  // its owner may close it once the packet is taken
  io.pooled = false;
  overlapped->packetBytes = bytes;
  overlapped->packetError = error;
  overlapped->packetKey = key;
  Deliver(port, overlapped);
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

PIPE TakePipe(CompletionPortObject* port, uint32_t capacity) {
  if (port->idlePipes.empty()) return PipeCreate(capacity);
  PIPE pipe = port->idlePipes.back();
  port->idlePipes.pop_back();
  return pipe;
}

void ReturnPipe(CompletionPortObject* port, PIPE pipe) {
  if (pipe == INVALID_PIPE) return;
  if (port->idlePipes.size() < IDLE_PIPES_KEPT) {
    port->idlePipes.push_back(pipe);
  } else {
    PipeRelease(pipe);
  }
}

// A pooled receive takes its pipe or buffer for the attempt; what moved
// no byte gives it back. Without a pipe the bytes go to a buffer.
ssize_t ReceivePooled(SocketObject* socket, PendingIo& io) {
  CompletionPortObject* port = socket->port;
  PIPE pipe = io.pooledPipe != nullptr ? TakePipe(port, io.length) : INVALID_PIPE;
  if (pipe != INVALID_PIPE) {
    ssize_t n = ::splice(socket->fd, nullptr, pipe->writeFd, nullptr, io.length,
                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    int error = errno;
    if (n > 0) {
      *io.pooledPipe = pipe;
    } else {
      ReturnPipe(port, pipe);
    }
    errno = error;
    return n;
  }
  char* buffer = port->buffers.take != nullptr ? port->buffers.take(port->buffers.owner) : nullptr;
  if (buffer == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  ssize_t n = ::recv(socket->fd, buffer, io.bufferLength, MSG_DONTWAIT);
  int error = errno;
  if (n > 0) {
    *io.pooledBuffer = buffer;
  } else {
    port->buffers.give(port->buffers.owner, buffer);
  }
  errno = error;
  return n;
}

// The pipe is empty when a receive into it is posted, so a pipe that
// cannot take more is never the reason for EAGAIN: the socket is.
ssize_t ReceiveOnce(SocketObject* socket, PendingIo& io) {
  if (io.pooled) return ReceivePooled(socket, io);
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

int PendingSocketError(SocketObject* socket) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// All run with the socket's lock held; true when the operation is done.
bool TryReceive(SocketObject* socket) {
  PendingIo& io = socket->receive;
  if (io.kind == IO_WATCH) {
    if (!socket->peerEnded && !socket->hungUp) return false;
    Complete(socket->port, socket->key, io, 0, socket->hungUp ? PendingSocketError(socket) : 0);
    return true;
  }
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
  if (io.kind == IO_CONNECT) {
    // Asked only once the poller reported the socket: the connect is over.
    Complete(socket->port, socket->key, io, 0, PendingSocketError(socket));
    return true;
  }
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

// With the socket's lock held, for an operation that has to wait. An
// operation that the poller cannot be asked to watch would never
// complete: it fails with the error instead.
void Register(SocketObject* socket, PendingIo& io) {
  if (socket->registered) return;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  event.data.ptr = socket;
  if (epoll_ctl(socket->port->epollFd, EPOLL_CTL_ADD, socket->fd, &event) == 0) {
    socket->registered = true;
    return;
  }
  Complete(socket->port, socket->key, io, io.done, errno);
}

void OnReadiness(SocketObject* socket, uint32_t events) {
  std::lock_guard guard(socket->lock);
  if (socket->closed) return;
  if ((events & EPOLLRDHUP) != 0) socket->peerEnded = true;
  if ((events & (EPOLLHUP | EPOLLERR)) != 0) socket->hungUp = true;
  if (socket->receive.overlapped != nullptr &&
      (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
    TryReceive(socket);
  }
  if (socket->send.overlapped != nullptr && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0) {
    TrySend(socket);
  }
}

// Waits in epoll at most `timeoutMs` and performs what became ready.
void Poll(CompletionPortObject* port, uint32_t timeoutMs) {
  port->takenSincePoll = 0;
  epoll_event events[256];
  int timeout = timeoutMs == WAIT_INFINITE ? -1
                : timeoutMs > INT_MAX      ? INT_MAX
                                           : static_cast<int>(timeoutMs);
  int count = epoll_wait(port->epollFd, events, 256, timeout);
  for (int i = 0; i < count; ++i) {
    auto* socket = static_cast<SocketObject*>(events[i].data.ptr);
    if (socket != nullptr) {
      OnReadiness(socket, events[i].events);
      continue;
    }
    uint64_t wakes;
    [[maybe_unused]] ssize_t n = read(port->wakeFd, &wakes, sizeof wakes);
    // Cleared before the queue is looked at: a post after it wakes again.
    port->wakePending.store(false);
  }
  TakePosted(port);
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

void PortForget(CompletionPortObject*, SocketObject* socket) {
  socket->references.fetch_sub(1, std::memory_order_relaxed);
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
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.ptr = nullptr;
  if (port->epollFd < 0 || port->wakeFd < 0 ||
      epoll_ctl(port->epollFd, EPOLL_CTL_ADD, port->wakeFd, &wake) != 0) {
    int error = errno;
    PortClose(port);
    errno = error;
    return INVALID_PORT;
  }
  return port;
}

void PortClose(COMPLETION_PORT port) {
  if (port == INVALID_PORT) return;
  TakePosted(port);
  for (OVERLAPPED* packet = port->readyHead; packet != nullptr;) {
    OVERLAPPED* next = packet->nextPacket;
    if (packet->packetError == OWNED_PACKET_ERROR) delete static_cast<OwnedPacket*>(packet);
    packet = next;
  }
  for (PIPE pipe : port->idlePipes) PipeRelease(pipe);
  if (port->epollFd >= 0) close(port->epollFd);
  if (port->wakeFd >= 0) close(port->wakeFd);
  delete port;
}

int PortAssociate(COMPLETION_PORT port, SOCKET socket, uintptr_t key) {
  if (port == INVALID_PORT || socket == INVALID_SOCKET) return Fail(EBADF);
  std::lock_guard guard(socket->lock);
  if (socket->closed) return Fail(EBADF);
  if (socket->port != nullptr) return Fail(EINVAL);
  socket->references.fetch_add(1, std::memory_order_relaxed);
  socket->port = port;
  socket->key = key;
  return 0;
}

int PortRekey(SOCKET socket, uintptr_t key) {
  if (socket == INVALID_SOCKET) return Fail(EBADF);
  std::lock_guard guard(socket->lock);
  if (socket->closed) return Fail(EBADF);
  if (socket->port == nullptr) return Fail(EINVAL);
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
  }
  overlapped->packetBytes = bytes;
  overlapped->packetKey = key;
  Deliver(port, overlapped);
  return 0;
}

bool PortHasPackets(COMPLETION_PORT port) {
  return port->readyHead != nullptr || port->posted.load(std::memory_order_relaxed);
}

int PortGet(COMPLETION_PORT port, uint32_t* bytes, uintptr_t* key, OVERLAPPED** overlapped,
            uint32_t timeoutMs) {
  *overlapped = nullptr;
  if (!OnOwnThread(port)) {
    port->owner = pthread_self();
    port->ownerKnown.store(true, std::memory_order_release);
  }
  if (port->readyHead == nullptr) TakePosted(port);
  if (port->readyHead != nullptr) {
    if (++port->takenSincePoll >= POLL_EVERY) Poll(port, 0);
  } else if (timeoutMs == 0 || timeoutMs == WAIT_INFINITE) {
    do {
      Poll(port, timeoutMs);
    } while (port->readyHead == nullptr && timeoutMs != 0);
  } else {
    // Readiness that completes nothing (a send that is still not whole)
    // does not end the wait before its time.
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      Poll(port, timeoutMs);
      if (port->readyHead != nullptr) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      timeoutMs = static_cast<uint32_t>(left.count());
    }
  }
  OVERLAPPED* packet = port->readyHead;
  if (packet == nullptr) {
    errno = ETIMEDOUT;
    return PORT_FAILED;
  }
  port->readyHead = packet->nextPacket;
  if (port->readyHead == nullptr) port->readyTail = nullptr;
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

struct PostArgs {
  uint8_t kind;
  char* buffer;
  PIPE pipe;
  uint32_t length;
  bool pooled = false;
  PIPE* pooledPipe = nullptr;
  char** pooledBuffer = nullptr;
  uint32_t bufferLength = 0;
};

int Post(SocketObject* socket, PendingIo SocketObject::*slot, PostArgs args,
         OVERLAPPED* overlapped, bool (*attempt)(SocketObject*)) {
  if (socket == INVALID_SOCKET || overlapped == nullptr) return Fail(EBADF);
  std::lock_guard guard(socket->lock);
  if (socket->closed) return Fail(EBADF);
  if (socket->port == nullptr) return Fail(EINVAL);
  PendingIo& io = socket->*slot;
  if (io.overlapped != nullptr) return Fail(EBUSY);
  io.overlapped = overlapped;
  io.kind = args.kind;
  io.buffer = args.buffer;
  io.pipe = args.pipe;
  io.length = args.length;
  io.done = 0;
  io.pooled = args.pooled;
  io.pooledPipe = args.pooledPipe;
  io.pooledBuffer = args.pooledBuffer;
  io.bufferLength = args.bufferLength;
  if (attempt == nullptr || !attempt(socket)) Register(socket, io);
  return 0;
}

}  // namespace

int SocketPostSend(SOCKET socket, const char* buffer, uint32_t length, OVERLAPPED* overlapped) {
  // The buffer is only read; the record keeps one pointer type for both.
  return Post(socket, &SocketObject::send, {IO_DATA, const_cast<char*>(buffer), INVALID_PIPE, length},
              overlapped, TrySend);
}

int SocketPostRecv(SOCKET socket, char* buffer, uint32_t length, OVERLAPPED* overlapped) {
  return Post(socket, &SocketObject::receive, {IO_DATA, buffer, INVALID_PIPE, length}, overlapped,
              TryReceive);
}

int SocketPostSendFromPipe(SOCKET socket, PIPE pipe, uint32_t length, OVERLAPPED* overlapped) {
  if (pipe == INVALID_PIPE) return Fail(EBADF);
  return Post(socket, &SocketObject::send, {IO_DATA, nullptr, pipe, length}, overlapped, TrySend);
}

int SocketPostRecvToPipe(SOCKET socket, PIPE pipe, uint32_t length, OVERLAPPED* overlapped) {
  if (pipe == INVALID_PIPE) return Fail(EBADF);
  return Post(socket, &SocketObject::receive, {IO_DATA, nullptr, pipe, length}, overlapped,
              TryReceive);
}

int SocketPostRecvPooled(SOCKET socket, PIPE* pipe, char** buffer, uint32_t length,
                         uint32_t bufferLength, OVERLAPPED* overlapped) {
  if ((pipe != nullptr && *pipe != INVALID_PIPE) || buffer == nullptr || *buffer != nullptr) {
    return Fail(EINVAL);
  }
  return Post(socket, &SocketObject::receive,
              {IO_DATA, nullptr, INVALID_PIPE, length, true, pipe, buffer, bufferLength}, overlapped,
              TryReceive);
}

void PortSetBufferSource(COMPLETION_PORT port, BUFFER_SOURCE source) { port->buffers = source; }

void PortReturnPipe(COMPLETION_PORT port, PIPE pipe) { ReturnPipe(port, pipe); }

int SocketPostWatch(SOCKET socket, OVERLAPPED* overlapped) {
  return Post(socket, &SocketObject::receive, {IO_WATCH, nullptr, INVALID_PIPE, 0}, overlapped,
              TryReceive);
}

namespace {

// The connect is started inside the post; its end comes as the socket's
// first readiness, which is why the socket joins the set only after it.
bool StartConnect(SocketObject* socket) {
  PendingIo& io = socket->send;
  SocketAddress to = SocketAddressOf(*reinterpret_cast<const Endpoint*>(io.buffer));
  io.buffer = nullptr;
  io.length = 0;
  int rc;
  do {
    rc = ::connect(socket->fd, to.Get(), to.length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EINPROGRESS) return false;
  Complete(socket->port, socket->key, io, 0, rc == 0 ? 0 : errno);
  return true;
}

}  // namespace

int SocketPostConnect(SOCKET socket, const Endpoint& to, OVERLAPPED* overlapped) {
  // The connect starts inside the post, so the address need only live
  // as long as this call; it rides in the record's buffer until then.
  char* address = reinterpret_cast<char*>(const_cast<Endpoint*>(&to));
  return Post(socket, &SocketObject::send, {IO_CONNECT, address, INVALID_PIPE, 0}, overlapped,
              StartConnect);
}

bool SocketCancelReceive(SOCKET socket, OVERLAPPED* overlapped) {
  if (socket == INVALID_SOCKET) return false;
  std::lock_guard guard(socket->lock);
  PendingIo& io = socket->receive;
  if (io.overlapped != overlapped) return false;
  io.overlapped = nullptr;
  io.pipe = INVALID_PIPE;
  io.pooled = false;
  return true;
}
