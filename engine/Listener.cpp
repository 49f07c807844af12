// The listener thread: set-up of a run, the accept loop, and the shutdown.
#include <algorithm>
#include <cstring>

#include "ErrorText.h"
#include "RelayServer.h"
#include "States.h"
#include "ZeroedBlock.h"

namespace {

constexpr const char* LISTEN = "Listen";
constexpr int LISTEN_BACKLOG = 0x7FFFFFFF;
constexpr uintptr_t LISTEN_KEY = 1;

}  // namespace

int CRelayServer::Listen() {
  if (!SetUpListener()) return 0;
  AcceptLoop();
  ShutDownRun();
  return 0;
}

bool CRelayServer::SetUpListener() {
  for (auto& slot : m_slots) slot.store(nullptr);
  m_completionPort = PortCreate();
  if (m_completionPort == INVALID_PORT) {
    ReportLastError("Failed to create IO complition port", LISTEN);
    return false;
  }
  SOCKET listener = SocketCreateListener();
  if (listener == INVALID_SOCKET) {
    ReportSocketError("Failed to create listen socket", LISTEN);
    PortClose(m_completionPort);
    m_completionPort = INVALID_PORT;
    return false;
  }
  // Stop may close the published socket at any moment; this thread keeps
  // the object until the run is over.
  SocketHold(listener);
  m_listenSocket.store(listener);
  // Stop can have run before the store: then nothing would close it.
  if (m_stopping != 0) SocketClose(m_listenSocket.exchange(INVALID_SOCKET));

  auto fail = [&](const char* message, bool reported) {
    if (reported) ReportLastError(message, LISTEN);
    SocketClose(m_listenSocket.exchange(INVALID_SOCKET));
    SocketUnhold(listener);
    PortClose(m_completionPort);
    m_completionPort = INVALID_PORT;
    return false;
  };
  if (PortAssociate(m_completionPort, listener, LISTEN_KEY) != 0 && m_stopping == 0) {
    return fail("CreateIoCompletionPort() on listen socket failed", true);
  }
  m_destAddress = 0xFFFFFFFFu;
  if (SocketBind(listener, m_bindAddress, m_portIn) != 0) {
    return fail("bind() failed", m_stopping == 0);
  }
  if (SocketListen(listener, LISTEN_BACKLOG) != 0) {
    return fail("listen() failed", m_stopping == 0);
  }
  m_listener = listener;
  BlockShareHeaps();
  for (int i = 0; i < WORKER_THREADS; ++i) StartWorker();
  StartWatcher();
  return true;
}

void CRelayServer::AcceptLoop() {
  while (m_stopping == 0) {
    uint32_t clientAddress = 0;
    uint16_t clientPort = 0;
    SOCKET client = SocketAccept(m_listener, &clientAddress, &clientPort);
    if (client == INVALID_SOCKET) {
      if (m_stopping == 0) ReportSocketError("Failed to create accept socket", LISTEN);
      return;
    }
    if (!AcceptClient(client, clientAddress, clientPort)) return;
  }
}

// Builds and starts the pair of one accepted client. False ends the run.
bool CRelayServer::AcceptClient(SOCKET client, uint32_t clientAddress, uint16_t clientPort) {
  auto refuse = [&] {
    SocketClose(client);
    m_activeConnections.fetch_sub(1);
  };
  if (m_activeConnections.fetch_add(1) + 1 > MAX_CONNECTIONS) {
    refuse();
    RecordRefused(clientAddress, clientPort, PAIR_END_OVER_LIMIT);
    return true;
  }
  if (!IsAllowed(clientAddress)) {
    refuse();
    RecordRefused(clientAddress, clientPort, PAIR_END_FILTERED);
    return true;
  }
  int32_t first = -1;
  int32_t second = -1;
  for (int32_t i = 0; i < SLOT_COUNT && second < 0; ++i) {
    if (m_slots[i].load() != nullptr) continue;
    (first < 0 ? first : second) = i;
  }
  if (second < 0) {
    refuse();
    RecordRefused(clientAddress, clientPort, PAIR_END_OVER_LIMIT);
    return true;
  }
  uint32_t bufferKB = m_protocol == PROTOCOL_TCP ? std::min(m_bufSizeKB, uint32_t{TCP_BUFFER_KB})
                                                 : m_bufSizeKB;
  uint32_t blockSize = ContextBlockSize(bufferKB);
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
  for (IO_CONTEXT* side : {clientSide, remoteSide}) {
    side->clientSide = clientSide;
    side->remoteSide = remoteSide;
    side->messageComplete = 1;
    side->references = 1;  // the open pair
    side->capacity = bufferKB * 1024;
    side->wsaBuf.len = side->capacity;
    side->wsaBuf.buf = side->data;
  }
  clientSide->slotIndex = static_cast<uint32_t>(first);
  remoteSide->slotIndex = static_cast<uint32_t>(second);
  clientSide->pairId = ++m_lastPairId;
  clientSide->clientAddress = clientAddress;
  clientSide->clientPort = clientPort;
  clientSide->openedAt = ActivityNow();
  clientSide->lastActive = clientSide->openedAt;
  clientSide->phase = m_protocol == PROTOCOL_HTTP ? PAIR_PHASE_CLIENT_TURN : PAIR_PHASE_CONNECTING;
  clientSide->socket = client;
  clientSide->state = STATE_CLIENT_RECV;
  remoteSide->socket = INVALID_SOCKET;
  remoteSide->state = STATE_REMOTE_RECV;
  auto key = reinterpret_cast<uintptr_t>(&clientSide->socket);
  if (PortAssociate(m_completionPort, client, key) != 0) {
    ReportLastError("CreateIoCompletionPort() failed", LISTEN);
    FreeContextMemory(clientSide);
    FreeContextMemory(remoteSide);
    refuse();
    return false;
  }
  m_slots[first].store(clientSide);
  m_slots[second].store(remoteSide);
  if (m_protocol == PROTOCOL_HTTP) {
    clientSide->state = STATE_START_HTTP;
  } else if (m_protocol == PROTOCOL_SMTP || m_protocol == PROTOCOL_POP3) {
    clientSide->state = STATE_START_MAIL;
  } else if (m_protocol == PROTOCOL_TCP) {
    clientSide->state = STATE_START_TCP;
  } else {
    // An unknown protocol (the window's no-selection case) gets a pair that
    // relays nothing; it ends at the client's close or the time-out.
    clientSide->state = STATE_START_IDLE;
  }
  NoteOperationPosted(clientSide);
  ContextAddRef(clientSide);  // the start packet
  PortPost(m_completionPort, 0, key, &clientSide->overlapped);
  return true;
}

void CRelayServer::ShutDownRun() {
  StopWatcher();
  for (int i = 0; i < QUIT_PACKETS; ++i) PortPost(m_completionPort, 0, 0, nullptr);
  WaitForPool();
  for (auto& slot : m_slots) {
    IO_CONTEXT* context = slot.load();
    if (context == nullptr) continue;
    NoteEnd(context, PAIR_END_STOPPED);
    ClosePair(context);
  }
  DrainPort();
  SocketClose(m_listenSocket.exchange(INVALID_SOCKET));
  SocketUnhold(m_listener);
  m_listener = INVALID_SOCKET;
  PortClose(m_completionPort);
  m_completionPort = INVALID_PORT;
}

// With the pool gone, the packets still queued (failed operations of the
// pairs just closed, starts never taken, spare quit packets) are released
// here, so that every context is freed before the port goes.
void CRelayServer::DrainPort() {
  uint32_t bytes;
  uintptr_t key;
  OVERLAPPED* overlapped;
  while (PortGet(m_completionPort, &bytes, &key, &overlapped, 0) != PORT_FAILED) {
    if (overlapped != nullptr) ContextRelease(ContextFromOverlapped(overlapped));
  }
}
