#pragma once
// Plain blocking POSIX sockets on 127.0.0.1 for the tests' own peers.
#include <cstdint>
#include <string>

namespace test {

constexpr uint32_t LOOPBACK = 0x0100007F;  // 127.0.0.1 in network byte order
// A name that no resolver answers, refused before any query leaves the
// machine (a label longer than 63 characters).
constexpr const char* UNRESOLVABLE_HOST =
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.invalid";

// A connected client socket, or -1.
int ConnectLoopback(uint16_t port, int timeoutMs = 5000);
// The same from the source address `source` (network byte order, any of
// 127.0.0.0/8) instead of 127.0.0.1.
int ConnectLoopbackFrom(uint32_t source, uint16_t port, int timeoutMs = 5000);
// A connected client socket from ::1 to [::1]:port, or -1.
int ConnectLoopback6(uint16_t port, int timeoutMs = 5000);
// Whether this machine has ::1 to bind (a container may have no IPv6).
bool HasIPv6Loopback();
// The port a connected socket has on this side.
uint16_t LocalPort(int fd);
// Closes with a reset instead of a FIN.
void ResetFd(int& fd);
// A listening socket on 127.0.0.1 at *port, or at an ephemeral port
// (stored in *port) when *port is 0.
int ListenLoopback(uint16_t* port, int backlog = 16);
// Accepts with a time-out; -1 when nobody came.
int AcceptWithin(int listenFd, int timeoutMs);
// Until fd has data, its peer's close or an error to report; false after
// the time-out.
bool WaitReadable(int fd, int timeoutMs = 5000);
bool SendAll(int fd, const std::string& data);
// Sends `data` while the socket takes more within the time-out each time:
// SEND_DONE, SEND_BLOCKED when the peer stopped taking it, SEND_FAILED when
// the connection ended.
enum { SEND_DONE = 0, SEND_BLOCKED = 1, SEND_FAILED = 2 };
int SendWithin(int fd, const std::string& data, int timeoutMs);
// Reads until `size` bytes, the peer's close or the time-out.
std::string ReceiveUpTo(int fd, size_t size, int timeoutMs = 5000);
// One receive of what is there within the time-out ("" on close or time-out).
std::string ReceiveSome(int fd, int timeoutMs = 5000);
// Reads until the peer closes (or the time-out); true when it closed.
bool WaitForClose(int fd, int timeoutMs, std::string* received = nullptr);
void CloseFd(int& fd);
// A free port on 127.0.0.1, held for this process alone while it runs.
uint16_t FreePort();
// Open descriptors of this process.
int CountOpenDescriptors();

}  // namespace test
