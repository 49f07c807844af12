/*
 * Opens, reads, writes and closes TCP sockets on the loopback addresses, and hands out ports that
 * test processes running side by side do not share. Reads are limited in time by a poll before
 * each receive, connects by a send time-out set on the socket. Failures come back as -1, 0, false
 * or an empty string, and the caller owns the descriptor it gets. Reserved ports are marked by
 * directories under /tmp; their paths collect in one list under a mutex, and an exit handler
 * removes them.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

namespace test {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // LOOPBACK is in network byte order already, so unlike the port it must not be swapped.
  sa.sin_addr.s_addr = LOOPBACK;
  return sa;
}

}  // namespace

bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    // After a signal the wait starts again with the full time-out, so an interrupted call can last
    // longer than timeoutMs.
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // An error or a hang-up counts as readable too; the receive that follows then reports it without
  // blocking.
  return rc > 0;
}

int ConnectLoopback(uint16_t port, int timeoutMs) {
  return ConnectLoopbackFrom(LOOPBACK, port, timeoutMs);
}

int ConnectLoopbackFrom(uint32_t source, uint16_t port, int timeoutMs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from = Loopback(0);
  from.sin_addr.s_addr = source;
  if (source != LOOPBACK && bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    close(fd);
    return -1;
  }
  // On Linux the send time-out limits connect as well, and it stays in force for later blocking
  // sends. 2500 ms becomes 2 s and 500000 us.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in sa = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectLoopback6(uint16_t port, int timeoutMs) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_port = htons(port);
  sa.sin6_addr = in6addr_loopback;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool HasIPv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_addr = in6addr_loopback;
  // With port 0 the result depends on the address and not on whether some port is taken.
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return bound;
}

uint16_t LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t size = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size) != 0) return 0;
  return ntohs(sa.sin_port);
}

void ResetFd(int& fd) {
  // Linger switched on with a time of zero makes close drop unsent data and abort the connection.
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  CloseFd(fd);
}

int ListenLoopback(uint16_t* port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a server come back on a port whose old connections are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = Loopback(*port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  socklen_t size = sizeof sa;
  // For port 0 the kernel chose the number during the bind, so it has to be read back.
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size);
  *port = ntohs(sa.sin_port);
  return fd;
}

int AcceptWithin(int listenFd, int timeoutMs) {
  if (!WaitReadable(listenFd, timeoutMs)) return -1;
  return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // Without MSG_NOSIGNAL, a peer that has gone would kill the test process with SIGPIPE instead
    // of giving an error here.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int SendWithin(int fd, const std::string& data, int timeoutMs) {
  size_t done = 0;
  while (done < data.size()) {
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return SEND_BLOCKED;
    if (ready < 0 || (p.revents & (POLLERR | POLLHUP)) != 0) return SEND_FAILED;
    // MSG_DONTWAIT keeps a large rest from blocking after the poll: the kernel takes what fits,
    // and the loop polls again with a fresh time-out.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return SEND_FAILED;
    done += static_cast<size_t>(n);
  }
  return SEND_DONE;
}

std::string ReceiveUpTo(int fd, size_t size, int timeoutMs) {
  std::string out;
  char buffer[65536];
  while (out.size() < size && WaitReadable(fd, timeoutMs)) {
    // Asks for no more than is still missing, so bytes behind `size` stay in the socket for the
    // next read. For 70000 bytes, a first receive that fills the buffer leaves 4464 to ask for.
    size_t want = size - out.size() < sizeof buffer ? size - out.size() : sizeof buffer;
    ssize_t n = recv(fd, buffer, want, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::string ReceiveSome(int fd, int timeoutMs) {
  char buffer[65536];
  if (!WaitReadable(fd, timeoutMs)) return "";
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

bool WaitForClose(int fd, int timeoutMs, std::string* received) {
  char buffer[65536];
  while (WaitReadable(fd, timeoutMs)) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A reset (-1) counts as a close just as an orderly end (0) does.
    if (n <= 0) return true;
    if (received != nullptr) received->append(buffer, static_cast<size_t>(n));
  }
  return false;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  // Makes a second call do nothing, so a number the kernel has since given to another descriptor
  // is not closed by mistake.
  fd = -1;
}

namespace {

// Ports this process reserved; given back when it exits.
std::mutex g_reservedLock;
std::vector<std::string> g_reserved;

void GiveBackPorts() {
  std::lock_guard guard(g_reservedLock);
  for (const std::string& mark : g_reserved) rmdir(mark.c_str());
}

// The first port of the ephemeral range, from which the kernel picks the
// local ports of outgoing connections.
uint16_t EphemeralLow() {
  unsigned low = 32768;
  if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(range, "%u", &low) != 1) low = 32768;
    std::fclose(range);
  }
  // The lower bound keeps high - 10000 in FreePort at 10000 or more; with a range starting at 1024
  // that unsigned subtraction would wrap.
  return static_cast<uint16_t>(low < 20000 ? 20000 : low > 65535 ? 65535 : low);
}

}  // namespace

// Taken below the ephemeral range, where no connection of the tests running
// beside can pick it as its local port, and reserved under /tmp/zarnel-ports
// (as the peer scripts do) so that no other test process picks it too while
// a relay is stopped and started on it.
uint16_t FreePort() {
  // A function's static is initialised once, so the exit handler is registered once however many
  // ports are taken.
  static const bool registered = std::atexit(GiveBackPorts) == 0;
  (void)registered;
  const char* reserved = "/tmp/zarnel-ports";
  mkdir(reserved, 0777);
  thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  const uint16_t high = EphemeralLow();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto port = static_cast<uint16_t>(10000 + random() % (high - 10000u));
    std::string mark = std::string(reserved) + "/" + std::to_string(port);
    // mkdir either creates the mark or fails with EEXIST in one step, so of two processes trying
    // the same port just one gets it.
    if (mkdir(mark.c_str(), 0700) != 0) {
      // A mark left by a process that was killed is taken after an hour.
      struct stat info {};
      // Moves on to another port when mkdir failed for another reason, when the mark is younger
      // than 3600 s, or when its time cannot be renewed. Renewing it starts the hour again for the
      // new holder.
      if (errno != EEXIST || stat(mark.c_str(), &info) != 0 ||
          time(nullptr) - info.st_mtime < 3600 || utime(mark.c_str(), nullptr) != 0) {
        continue;
      }
    }
    uint16_t probe = port;
    // The mark only binds processes that look for it; a trial listen shows whether anything else
    // holds the port. If it fails, the mark is removed again.
    int fd = ListenLoopback(&probe);
    if (fd < 0) {
      rmdir(mark.c_str());
      continue;
    }
    CloseFd(fd);
    std::lock_guard guard(g_reservedLock);
    g_reserved.push_back(mark);
    return port;
  }
  // After 1000 failed attempts the kernel picks a port, which comes from the ephemeral range and
  // carries no mark.
  uint16_t port = 0;
  int fd = ListenLoopback(&port);
  CloseFd(fd);
  return port;
}

int CountOpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count - 1;  // the directory's own descriptor
}

}  // namespace test
