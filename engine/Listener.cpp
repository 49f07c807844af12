// The listener thread: set-up of a run, the accept loop, and the shutdown.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ErrorText.h"
#include "NameResolver.h"
#include "ProxyMessages.h"
#include "ProtocolTraits.h"
#include "RelayServer.h"
#include "States.h"
#include "ZeroedBlock.h"

namespace {

constexpr const char* LISTEN = "Listen";
constexpr int LISTEN_BACKLOG = 0x7FFFFFFF;

}  // namespace

int CRelayServer::Listen() {
  if (!SetUpListener()) return 0;
  AcceptLoop();
  ShutDownRun();
  return 0;
}

bool CRelayServer::MakeSlots() {
  m_slotCount = 2 * m_maxClients;
  m_slots.reset(new (std::nothrow) std::atomic<IO_CONTEXT*>[static_cast<size_t>(m_slotCount)]);
  if (m_slots == nullptr) return false;
  for (int32_t i = 0; i < m_slotCount; ++i) m_slots[i].store(nullptr);
  return true;
}

bool CRelayServer::SetUpListener() {
  m_loops.clear();
  if (!MakeSlots()) {
    ReportLastError("__xmalloc() failed", LISTEN);
    return false;
  }
  SOCKET listener = SocketCreateListener(
      m_bindAddress.family == ENDPOINT_IPV6 ? ENDPOINT_IPV6 : ENDPOINT_IPV4);
  if (listener == INVALID_SOCKET) {
    ReportLastError("Failed to create listen socket", LISTEN);
    return false;
  }
  // Stop may close the published socket at any moment; this thread keeps
  // the object until the run is over.
  SocketHold(listener);
  m_listenSocket.store(listener);
  // Stop can have run before the store: then nothing would close it.
  if (m_stopping != 0) SocketClose(m_listenSocket.exchange(INVALID_SOCKET));
  m_listener = listener;

  auto fail = [&](const char* message, bool reported) {
    if (reported) ReportLastError(message, LISTEN);
    ShutDownRun();
    return false;
  };
  // Settings the front ends refuse, given to the engine all the same.
  if (m_proxyType == PROXY_SOCKS4 && !Socks4CanCarry(m_addressOut)) {
    ReportError("SOCKS4 cannot carry an IPv6 Address Out", LISTEN, EAFNOSUPPORT);
    ShutDownRun();
    return false;
  }
  if (m_loginRefusal != nullptr) {
    ReportError(m_loginRefusal, LISTEN, EINVAL);
    ShutDownRun();
    return false;
  }
  Endpoint bindTo = m_bindAddress;
  bindTo.port = m_portIn;
  if (SocketBind(listener, bindTo) != 0) {
    return fail("bind() failed", m_stopping == 0);
  }
  if (SocketListen(listener, LISTEN_BACKLOG) != 0) {
    return fail("listen() failed", m_stopping == 0);
  }
  // The loops come last: a run whose pool is complete accepts.
  if (!StartLoops()) {
    return fail(m_loops.empty() || m_loops.back()->port == INVALID_PORT
                    ? "Failed to create IO complition port"
                    : "Failed to start a loop",
                true);
  }
  std::vector<COMPLETION_PORT> ports;
  for (auto& loop : m_loops) ports.push_back(loop->port);
  m_resolver->BeginRun(++m_runNumber, std::move(ports), m_lookup);
  BlockShareHeaps();
  return true;
}

void CRelayServer::AcceptLoop() {
  while (m_stopping == 0) {
    Endpoint from{};
    SOCKET client = SocketAccept(m_listener, &from);
    if (client == INVALID_SOCKET) {
      if (m_stopping == 0) ReportLastError("Failed to create accept socket", LISTEN);
      return;
    }
    if (!AcceptClient(client, from)) return;
  }
}

// The two lowest free slots, taken under the pair lock; false when fewer
// than two are free.
bool CRelayServer::TakeSlots(int32_t* first, int32_t* second) {
  *first = -1;
  *second = -1;
  for (int32_t i = 0; i < m_slotCount && *second < 0; ++i) {
    if (m_slots[i].load(std::memory_order_relaxed) != nullptr) continue;
    (*first < 0 ? *first : *second) = i;
  }
  return *second >= 0;
}

// Builds the pair of one accepted client and hands it to a loop. False
// ends the run.
bool CRelayServer::AcceptClient(SOCKET client, const Endpoint& from) {
  auto refuse = [&] {
    SocketClose(client);
    m_activeConnections.fetch_sub(1);
  };
  if (m_activeConnections.fetch_add(1) + 1 > m_maxClients) {
    refuse();
    RecordRefused(from, PAIR_END_OVER_LIMIT);
    return true;
  }
  if (!IsAllowed(from)) {
    refuse();
    RecordRefused(from, PAIR_END_FILTERED);
    return true;
  }
  uint32_t bufferKB = BufferKB();
  uint32_t blockSize = ContextBlockSize();
  auto* clientSide = static_cast<IO_CONTEXT*>(AllocContextMemory(blockSize));
  if (clientSide == nullptr) {
    ReportLastError("__xmalloc() failed", LISTEN);
    refuse();
    return false;
  }
  auto* remoteSide = static_cast<IO_CONTEXT*>(AllocContextMemory(blockSize));
  if (remoteSide == nullptr) {
    ReportLastError("__xmalloc() failed", LISTEN);
    FreeContextMemory(clientSide);
    refuse();
    return false;
  }
  RELAY_LOOP* loop = m_loops[m_nextLoop++ % m_loops.size()].get();
  for (IO_CONTEXT* side : {clientSide, remoteSide}) {
    side->clientSide = clientSide;
    side->remoteSide = remoteSide;
    side->messageComplete = 1;
    side->references = 1;  // the open pair
    side->capacity = bufferKB * 1024;
    side->wsaBuf.len = side->capacity;
    side->loop = loop;
  }
  clientSide->pairId = ++m_lastPairId;
  clientSide->client = from;
  clientSide->openedAt = ActivityNow();
  clientSide->lastActive = clientSide->openedAt;
  clientSide->phase = m_traits->firstPhase;
  clientSide->socket = client;
  clientSide->state = STATE_CLIENT_RECV;
  remoteSide->socket = INVALID_SOCKET;
  remoteSide->state = STATE_REMOTE_RECV;
  if (PortAssociate(loop->port, client, reinterpret_cast<uintptr_t>(clientSide)) != 0) {
    ReportLastError("CreateIoCompletionPort() failed", LISTEN);
    FreeContextMemory(clientSide);
    FreeContextMemory(remoteSide);
    refuse();
    return false;
  }
  bool placed;
  {
    std::lock_guard guard(m_pairLock);
    int32_t first;
    int32_t second;
    placed = TakeSlots(&first, &second);
    if (placed) {
      clientSide->slotIndex = static_cast<uint32_t>(first);
      remoteSide->slotIndex = static_cast<uint32_t>(second);
      m_slots[first].store(clientSide);
      m_slots[second].store(remoteSide);
    }
  }
  if (!placed) {
    FreeContextMemory(clientSide);
    FreeContextMemory(remoteSide);
    refuse();
    RecordRefused(from, PAIR_END_OVER_LIMIT);
    return true;
  }
  clientSide->state = m_traits->startState;
  NoteOperationPosted(clientSide);
  ContextAddRef(clientSide);  // the start packet
  PortPost(loop->port, 0, reinterpret_cast<uintptr_t>(clientSide), &clientSide->overlapped);
  return true;
}

// Every loop closes its pairs and ends; then nothing can name a port any
// more, and they close.
void CRelayServer::ShutDownRun() {
  m_resolver->EndRun();
  for (auto& loop : m_loops) {
    if (loop->port != INVALID_PORT) PostTask(loop.get(), LOOP_TASK_QUIT);
  }
  WaitForPool();
  // A loop whose thread never started leaves its quit task behind.
  for (auto& loop : m_loops) {
    uint32_t bytes;
    uintptr_t key;
    OVERLAPPED* record;
    while (loop->port != INVALID_PORT &&
           PortGet(loop->port, &bytes, &key, &record, 0) != PORT_FAILED) {
      if (key == LOOP_TASK_KEY) delete static_cast<LOOP_TASK*>(record);
    }
  }
  SocketClose(m_listenSocket.exchange(INVALID_SOCKET));
  if (m_listener != INVALID_SOCKET) SocketUnhold(m_listener);
  m_listener = INVALID_SOCKET;
  for (auto& loop : m_loops) PortClose(loop->port);
  m_loops.clear();
}
