#pragma once
// The relay engine. One object lives as long as the program; each run
// (Start until the listener thread has finished) has its own listening
// socket, listener thread and loops, each loop with its own port.
//
// The owner (the window, the headless runner) sees only the public part:
// each operation says which thread may call it. Inside, the listener thread
// accepts and hands each pair to a loop; a pair's handlers run on its loop
// only (see IoContext.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "CompletionPort.h"
#include "FilterRules.h"
#include "IoContext.h"
#include "NameResolver.h"
#include "PairRecords.h"
#include "ProxyMessages.h"
#include "RelayLoop.h"
#include "Socket.h"

struct RELAY_SETTINGS {
  // The address to listen on, its port unused: 0.0.0.0 takes IPv4 clients
  // on every interface, :: clients of both families.
  Endpoint bindAddress;
  uint16_t portIn;
  const char* addressOut;  // at most 255 characters
  uint16_t portOut;
  int32_t protocol;   // PROTOCOL_HTTP, PROTOCOL_SMTP, PROTOCOL_POP3, PROTOCOL_TCP
  int32_t proxyType;  // PROXY_NONE, PROXY_HTTP, PROXY_HTTPS, PROXY_SOCKS4, PROXY_SOCKS5
  const char* proxyHost;  // at most 255 characters; empty without proxy
  uint16_t proxyPort;
  uint32_t bufSizeKB;
  uint32_t timeoutMs;
  int32_t filterMode;      // FILTER_ALLOW_EXCEPT or FILTER_DENY_EXCEPT
  const char* filterText;  // lines ended by CR LF, LF or CR; may be null
  int32_t maxClients;      // pairs open at once; 0 for MAX_CONNECTIONS
  // The proxy login, each at most 255 bytes; null or empty: none. The
  // password lives in the engine's memory for the run only.
  const char* proxyUser;
  const char* proxyPassword;
};

enum : int32_t { PROTOCOL_HTTP = 0, PROTOCOL_SMTP = 1, PROTOCOL_POP3 = 2, PROTOCOL_TCP = 3 };
enum : int32_t { PROXY_NONE = 0, PROXY_HTTP = 2, PROXY_HTTPS = 3, PROXY_SOCKS4 = 4, PROXY_SOCKS5 = 5 };
enum : int32_t { FILTER_ALLOW_EXCEPT = 0, FILTER_DENY_EXCEPT = 1 };
// Which handshake a new outbound connection needs.
enum : int32_t { HANDSHAKE_NONE = 0, HANDSHAKE_CONNECT = 1, HANDSHAKE_SOCKS4 = 2, HANDSHAKE_SOCKS5 = 3 };

enum : int32_t {
  // The default limit, and the slots it takes (two a pair).
  MAX_CONNECTIONS = 50,
  SLOT_COUNT = 2 * MAX_CONNECTIONS,
  MAX_CLIENTS_LIMIT = 100000,
};
// Names the relay waits for off its loops (RESOLVE_*): the destination
// that a SOCKS4 request carries, or the host to connect to.
enum : int32_t { RESOLVE_NONE = 0, RESOLVE_DESTINATION = 1, RESOLVE_TARGET = 2 };
// The legs of a TCP pair move their bytes through pipes: their buffers hold
// only a proxy's answer and, where no pipe can be made, the bytes of one
// receive, so they are no larger than this (KB).
enum : uint32_t { TCP_BUFFER_KB = 16 };
// A pipe (a TCP leg's, or the pair's for HTTP bodies) holds at least this
// much (KB), or the buffer size if that is larger: fewer, longer splices.
// Its pages exist only while bytes are in it, so an idle pair costs none.
enum : uint32_t { PIPE_KB = 256 };
// Bodies with no more than this left are read into the buffer: a pipe pays
// off only over several receives.
enum : uint32_t { SPLICE_MIN_BYTES = 8192 };
// A send that waits is looked at this often for bytes the kernel moved.
enum : int64_t { SEND_CHECK_MS = 1000 };
// What a receive at the end of a spliced chunk takes beyond the chunk:
// room for the next size line.
enum : uint32_t { SIZE_LINE_ROOM = 64 };

// The counters, copied one by one without a lock: each is exact, the set
// is a moment's view.
struct RELAY_COUNTERS {
  int32_t running;            // 1 from Start until the run has ended
  int32_t threadsInPool;      // the run's loops
  int32_t activeThreads;      // the loops running handlers rather than waiting
  int32_t activeConnections;  // pairs accepted and not yet ended
  uint64_t inboundBytesRead;
  uint64_t inboundBytesSent;
  uint64_t outboundBytesRead;
  uint64_t outboundBytesSent;
  uint64_t endedDropped;  // records of ended pairs lost before they were taken
};

// Where the current (or last) run relays to, as Start took it.
struct RELAY_ROUTE {
  char addressOut[256];
  uint16_t portOut;
  int32_t proxyType;
  char proxyHost[256];
  uint16_t proxyPort;
  int32_t maxClients;
  int32_t protocol;
};

// Context blocks allocated and not yet freed, all runs together.
extern std::atomic<int32_t> g_buffersAllocated;

// One line of text for an error code: "98 Address already in use";
// "Unspecified error" for 0 (without a pending error) and below.
void GetErrorText(char* buffer, int size, int code);

class CRelayServer {
 public:
  CRelayServer();
  ~CRelayServer();
  CRelayServer(const CRelayServer&) = delete;
  CRelayServer& operator=(const CRelayServer&) = delete;

  // The owner's thread; Start only while no run is going (Counters().running
  // is 0), Stop at any time.
  void Start(RELAY_SETTINGS settings);
  void Stop();

  // Any thread.
  RELAY_COUNTERS Counters() const;
  // The owner's thread (Start writes it).
  RELAY_ROUTE Route() const;

  // The pairs, for a live view (any thread; each takes m_pairLock briefly).
  // Copies a view of up to `capacity` open pairs; returns how many.
  int SnapshotPairs(PAIR_INFO* out, int capacity);
  // Moves out the records of pairs ended (and clients refused) since the
  // last call, oldest first; returns how many (one reader at a time). The
  // engine keeps the last ENDED_KEPT; older ones not taken by then are
  // counted in endedDropped.
  int TakeEndedPairs(ENDED_PAIR* out, int capacity);
  // Waits until half of the records the engine keeps are waiting to be
  // taken, or `timeoutMs` has passed (any thread): a reader that takes
  // them when it returns loses none, however fast pairs end.
  void WaitForEndedPairs(uint32_t timeoutMs);
  // Closes the open pair `id` as the time-out would; false when no such
  // pair is open (any thread).
  bool CloseOnePair(uint64_t id);
  static constexpr int ENDED_KEPT = 1024;

  // How many loops a run has: one per CPU this process may run on, at least
  // 2, no more than the descriptor limit holds (any thread).
  static int32_t LoopCount();
  // The host name lookup the resolver uses: a slow one lets a test hold a
  // lookup (the owner's thread, before Start).
  void SetLookup(LOOKUP_FUNCTION lookup) { m_lookup = lookup; }

  // Reports (engine threads; return once acknowledged). A code of 0 stands
  // for the thread's last error (errno: socket errors and others are one
  // kind here).
  static void ReportError(const char* message, const char* caption, int code);
  static void ReportLastError(const char* message, const char* caption) {
    ReportError(message, caption, 0);
  }

 private:
  friend struct RelayServerProbe;  // the tests' view of the inside

  std::atomic<uint64_t> m_endedDropped{0};
  std::atomic<int32_t> m_running{0};
  std::atomic<int32_t> m_threadsInPool{0};
  std::atomic<int32_t> m_activeConnections{0};
  std::atomic<int32_t> m_waitingThreads{0};
  // Atomic totals, added and read without a lock.
  std::atomic<uint64_t> m_inboundBytesRead{0};
  std::atomic<uint64_t> m_inboundBytesSent{0};
  std::atomic<uint64_t> m_outboundBytesRead{0};
  std::atomic<uint64_t> m_outboundBytesSent{0};
  std::atomic<int32_t> m_stopping{0};

  // Settings of the current run, written by Start before its threads exist.
  Endpoint m_bindAddress{};
  uint16_t m_portIn = 0;
  char m_addressOut[256] = {};
  uint16_t m_portOut = 0;
  int32_t m_protocol = 0;
  const struct PROTOCOL_TRAITS* m_traits = nullptr;  // the protocol's row
  int32_t m_proxyType = 0;
  char m_proxyHost[256] = {};
  uint16_t m_proxyPort = 0;
  // Address Out and Proxy Host when they are address literals (read at
  // Start), family ENDPOINT_NONE for a name, which each pair looks up.
  Endpoint m_destLiteral{};
  Endpoint m_proxyLiteral{};
  uint32_t m_bufSizeKB = 0;
  uint32_t m_timeoutMs = 0;
  int32_t m_filterMode = 0;
  // One rule for each entry of the text, in its order.
  std::vector<FILTER_RULE> m_filterRules;

  int32_t m_maxClients = MAX_CONNECTIONS;
  // The proxy login (an empty user: none) and the Basic credentials line
  // made of it, from Start until the run ends (ForgetLogin wipes them);
  // why Start refuses the login it was given, if it does.
  char m_proxyUser[PROXY_LOGIN_MAX + 1] = {};
  char m_proxyPassword[PROXY_LOGIN_MAX + 1] = {};
  char m_proxyAuthorization[PROXY_AUTHORIZATION_MAX + 1] = {};
  uint32_t m_proxyAuthorizationLength = 0;
  const char* m_loginRefusal = nullptr;
  void TakeLogin(const char* user, const char* password);
  void ForgetLogin();

  std::atomic<SOCKET> m_listenSocket{INVALID_SOCKET};
  SOCKET m_listener = INVALID_SOCKET;  // the listener thread's own hold on it
  std::mutex m_pairLock;
  std::mutex m_poolLock;
  std::condition_variable m_poolEnded;
  // Two a pair, 2 * m_maxClients of them, made by the listener at the run's
  // start; written under m_pairLock.
  std::unique_ptr<std::atomic<IO_CONTEXT*>[]> m_slots;
  int32_t m_slotCount = 0;
  // The run's loops, made by the listener before it accepts.
  std::vector<std::unique_ptr<RELAY_LOOP>> m_loops;
  LOOKUP_FUNCTION m_lookup = nullptr;

  // Connection filter (Start; listener thread).
  void ParseFilter(const char* text);
  bool IsAllowed(const Endpoint& client) const;

  // Contexts and pairs (on the pair's loop).
  void PostSend(IO_CONTEXT* context, int32_t state, const char* data, uint32_t length);
  void PostRecv(IO_CONTEXT* context, int32_t state);
  // Sends the `length` bytes that the other side's last receive put into
  // the pair's pipe.
  void PostSendFromPipe(IO_CONTEXT* context, int32_t state, uint32_t length);
  void ClosePair(IO_CONTEXT* context);

  // Message tracking (the pair's owner), for a receive or a send that
  // completed in `state`.
  void AnalyzeReceived(IO_CONTEXT* context, int32_t state, uint32_t bytes);
  void AnalyzeSent(IO_CONTEXT* context, int32_t state, uint32_t bytes);
  // How many of the side's next bytes the tracker would only count.
  uint32_t OpaqueBytes(const IO_CONTEXT* context) const;

  static int StartThread(void (*entry)(void*), void* parameter);
  static void ListenerThreadEntry(void* parameter);
  static void LoopThreadEntry(void* parameter);
  bool StartLoops();
  // The pool's end: each loop leaves it, the shutdown waits until the
  // last one has.
  void LeavePool();
  void WaitForPool();

  int Listen();
  bool SetUpListener();
  bool MakeSlots();
  void AcceptLoop();
  bool AcceptClient(SOCKET client, const Endpoint& from);
  bool TakeSlots(int32_t* first, int32_t* second);
  void ShutDownRun();

  // A loop's thread: takes its port's packets and runs their handlers,
  // and its pairs' deadlines, until the quit task.
  int RunLoop(RELAY_LOOP* loop);
  // Tasks other threads post to a loop (LOOP_TASK_*).
  void PostTask(RELAY_LOOP* loop, int32_t kind, uint64_t pairId = 0);
  void RunTask(RELAY_LOOP* loop, struct LOOP_TASK* task);
  IO_CONTEXT* FindPair(RELAY_LOOP* loop, uint64_t pairId);
  void CloseLoopPairs(RELAY_LOOP* loop);
  void OnCompletion(IO_CONTEXT* context, OVERLAPPED* record, uint32_t bytes, bool failed);
  void Dispatch(IO_CONTEXT* context, uint32_t bytes);

  // The pair's one deadline: each post of a turn-taking pair sets it, each
  // byte a full-duplex pair moves moves it.
  void SetDeadline(IO_CONTEXT* context, int64_t due);
  void OnDeadline(IO_CONTEXT* client);
  // Bytes the kernel still delivers keep the pair alive: true when it was
  // given a later deadline for them.
  bool StillMoving(IO_CONTEXT* client);
  // How soon a send is looked at while it waits (OnDeadline).
  int64_t SendCheckDue(const IO_CONTEXT* context) const;
  // A full-duplex pair moved bytes now.
  void NoteLegActivity(IO_CONTEXT* leg);

  // While a turn-taking pair waits for one side, the other side's end.
  void WatchOtherSide(IO_CONTEXT* waiting);
  void CancelWatch(IO_CONTEXT* side);
  void OnWatch(IO_CONTEXT* side, int error);
  // The server ended while the pair waited for the client: what it sent
  // before goes to the client, then the pair ends.
  void StartDrain(IO_CONTEXT* remote);
  void OnDrainRecv(IO_CONTEXT* remote, uint32_t bytes);

  // The outbound connection: names resolved off the loop, then a
  // connect finished by the loop.
  void OutboundStep(IO_CONTEXT* client, IO_CONTEXT* remote);
  void Resolve(IO_CONTEXT* client, const char* host, int32_t stage);
  void OnResolved(IO_CONTEXT* client, const struct LOOP_TASK* answer);
  void ConnectTo(IO_CONTEXT* client, IO_CONTEXT* remote, const Endpoint& to);
  // A name's several addresses raced (ConnectRace.h): StartRace begins it,
  // StartAttempts begins the next attempt (and at once the one after, for
  // each that cannot begin), OnAttempt takes an attempt's completion,
  // RaceDeadline the pair's deadline while it runs, CloseRace ends it.
  void StartRace(IO_CONTEXT* client, IO_CONTEXT* remote, const Endpoint* addresses, int count);
  void StartAttempts(IO_CONTEXT* client, IO_CONTEXT* remote);
  void OnAttempt(IO_CONTEXT* remote, int index, bool failed, int error);
  void ArmRace(IO_CONTEXT* client, const struct CONNECT_RACE* race);
  bool RaceDeadline(IO_CONTEXT* client, IO_CONTEXT* remote);
  void CloseRace(IO_CONTEXT* remote);
  void OnConnected(IO_CONTEXT* client, IO_CONTEXT* remote);
  void FailConnect(IO_CONTEXT* client, int error);
  bool TakeReceived(IO_CONTEXT* from, IO_CONTEXT* to, uint32_t bytes);
  void OnClientRecv(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes);
  void OnClientSend(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes);
  void OnRemoteRecv(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes);
  void OnRemoteSend(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes);
  void StartOutbound(IO_CONTEXT* client, IO_CONTEXT* remote, bool mail);
  // The first handshake send; for HTTP the client's first data waits as
  // the held request, for mail the server's greeting comes first.
  void StartHandshake(IO_CONTEXT* client, IO_CONTEXT* remote, int32_t handshake, bool mail);
  void SendStep(IO_CONTEXT* client, IO_CONTEXT* remote, const struct HANDSHAKE_STEP* step);
  // A step's request sent, or (`replying`) part of its reply received.
  void OnHandshake(IO_CONTEXT* client, IO_CONTEXT* remote, const HANDSHAKE_STEP* step,
                   bool replying, uint32_t bytes);
  void OnProxyReply(IO_CONTEXT* client, IO_CONTEXT* remote, const HANDSHAKE_STEP* step,
                    uint32_t bytes, uint32_t length);
  void PostReplyRecv(IO_CONTEXT* remote, int32_t state);
  void NoteRefusal(IO_CONTEXT* client, int32_t format, const char* reply, uint32_t length);
  void Count(std::atomic<uint64_t>& total, uint32_t bytes);

  void RelaySpliced(IO_CONTEXT* from, IO_CONTEXT* to, int32_t sendState, uint32_t bytes);
  int PostRecvInto(SOCKET socket, IO_CONTEXT* context);
  // The KB of a side's buffer in this run.
  uint32_t BufferKB() const;
  // A side's buffer from its loop's pool, with its tail before it; false
  // when no memory is left.
  static bool AttachBuffer(IO_CONTEXT* context);
  static void DetachBuffer(IO_CONTEXT* context);
  static void TakePeerBuffer(IO_CONTEXT* context, IO_CONTEXT* peer);
  void NoteReceived(IO_CONTEXT* context);
  void NoteSent(IO_CONTEXT* context);
  void BeginPost(IO_CONTEXT* context);
  // After a post: a failed one fails its pair, a turn-taking one sets the
  // deadline and watches the other side.
  void FinishPost(IO_CONTEXT* context, int postResult);
  // An operation that failed with `error`: a half-duplex pair closes, a
  // full-duplex one closes its sockets and ends the leg.
  void FailOperation(IO_CONTEXT* context, int error);
  // Keeps the record of the pair ending now (under m_pairLock), or of a
  // client refused before it had one.
  void RecordEnded(IO_CONTEXT* client);
  void RecordRefused(const Endpoint& client, int32_t reason);
  // With no pair left, the memory of the past ones goes back to the system,
  // at most once a second.
  void GiveBackIdleMemory();
  std::atomic<int64_t> m_lastGiveBack{0};
  ENDED_PAIR* NextEndedRecord();

  // Full-duplex pairs. StartLegs turns a pair into two legs; `pending`
  // bytes already in the remote side's buffer go to the client first.
  void StartLegs(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t pending);
  void PostLegRecv(IO_CONTEXT* leg, int32_t state);
  void PostLegSend(IO_CONTEXT* leg, uint32_t bytes);
  void OnLegRecv(IO_CONTEXT* leg, uint32_t bytes);
  void OnLegSend(IO_CONTEXT* leg, uint32_t bytes);
  uint32_t PipeBytes() const;
  uint32_t WaitLimit(const IO_CONTEXT* context) const;
  // The client's request header has begun and is not yet whole.
  bool AwaitsHeader(const IO_CONTEXT* context) const;
  // The leg ending last closes the pair.
  void EndLeg(IO_CONTEXT* leg);
  // Closes both sockets, which ends the operations in flight.
  void ShutPair(IO_CONTEXT* context);
  // A pair that is never started: its client is read until it closes.
  void StartIdle(IO_CONTEXT* client);
  void OnIdleRecv(IO_CONTEXT* client, uint32_t bytes);
  // A proxy's answer to the CONNECT of a full-duplex pair, gathered over
  // as many receives as its header block takes.
  // True when the reply the client has just received whole opens a tunnel.
  bool OpensTunnel(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes);

  std::shared_ptr<struct NameResolver> m_resolver;
  uint64_t m_runNumber = 0;
  uint32_t m_nextLoop = 0;  // the listener's: pairs go to the loops in turn
  // The records of ended pairs not yet taken, a ring under m_pairLock:
  // m_endedCount of them end at m_endedNext.
  ENDED_PAIR m_ended[ENDED_KEPT] = {};
  int m_endedNext = 0;
  int m_endedCount = 0;
  int m_endedWaiters = 0;  // under m_pairLock
  std::condition_variable m_endedReady;
  uint64_t m_lastPairId = 0;  // the listener's
};
