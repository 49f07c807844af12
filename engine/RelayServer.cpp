#include "RelayServer.h"

#include <cstring>

#include "Thread.h"

CRelayServer::CRelayServer() {
  // Pollable, so that a connect can wait on it beside its socket.
  m_stopEvent = EventCreate();
}

CRelayServer::~CRelayServer() {
  SocketClose(m_listenSocket.exchange(INVALID_SOCKET));
  if (m_completionPort != INVALID_PORT) {
    PortClose(m_completionPort);
    m_completionPort = INVALID_PORT;
  }
  EventClose(m_stopEvent);
}

namespace {

void CopyHost(char (&target)[256], const char* text) {
  std::memset(target, 0, sizeof target);
  if (text != nullptr) std::strncpy(target, text, sizeof target - 1);
}

}  // namespace

void CRelayServer::Start(RELAY_SETTINGS settings) {
  m_bindAddress = settings.bindAddress;
  m_stopping = 0;
  m_running = 1;
  m_threadsInPool = 0;
  m_activeConnections = 0;
  m_waitingThreads = 0;
  m_inboundBytesRead = 0;
  m_inboundBytesSent = 0;
  m_outboundBytesRead = 0;
  m_outboundBytesSent = 0;
  m_portIn = settings.portIn;
  CopyHost(m_addressOut, settings.addressOut);
  m_portOut = settings.portOut;
  m_protocol = settings.protocol;
  m_proxyType = settings.proxyType;
  CopyHost(m_proxyHost, settings.proxyHost);
  m_proxyPort = settings.proxyPort;
  m_bufSizeKB = settings.bufSizeKB;
  m_timeoutMs = settings.timeoutMs;
  m_filterMode = settings.filterMode;
  ParseFilter(settings.filterText);
  EventReset(m_stopEvent);
  if (StartThread(ListenerThreadEntry, this) != 0) m_running = 0;
}

void CRelayServer::Stop() {
  m_stopping = 1;
  EventSet(m_stopEvent);
  SocketClose(m_listenSocket.exchange(INVALID_SOCKET));
}

int CRelayServer::StartThread(void (*entry)(void*), void* parameter) {
  return ThreadStart(entry, parameter);
}

void CRelayServer::ListenerThreadEntry(void* parameter) {
  auto* server = static_cast<CRelayServer*>(parameter);
  server->Listen();
  // The owner may destroy the engine as soon as it sees this.
  server->m_running = 0;
}

namespace {

struct WorkerStartRecord {
  CRelayServer* server;
};

}  // namespace

void CRelayServer::WorkerThreadEntry(void* parameter) {
  auto* record = static_cast<WorkerStartRecord*>(parameter);
  record->server->Handle();
  delete record;
}

bool CRelayServer::StartWorker() {
  auto* record = new WorkerStartRecord{this};
  // Counted before it exists, so the drain at shutdown also waits for
  // workers that are still starting.
  m_threadsInPool.fetch_add(1);
  if (StartThread(WorkerThreadEntry, record) == 0) return true;
  LeavePool();
  delete record;
  return false;
}

// The count changes under the lock, so the shutdown cannot miss the last
// worker's signal; that worker touches nothing of the engine after it.
void CRelayServer::LeavePool() {
  std::lock_guard guard(m_poolLock);
  if (m_threadsInPool.fetch_sub(1) == 1) m_poolEnded.notify_all();
}

void CRelayServer::WaitForPool() {
  std::unique_lock guard(m_poolLock);
  m_poolEnded.wait(guard, [this] { return m_threadsInPool.load() == 0; });
}
