#include "RelayServer.h"

#include <algorithm>
#include <cstring>

#include "DescriptorLimit.h"

#include "NameResolver.h"
#include "ProtocolTraits.h"
#include "SecretText.h"
#include "Thread.h"

CRelayServer::CRelayServer()
    : m_traits(&TraitsOf(PROTOCOL_HTTP)), m_resolver(std::make_shared<NameResolver>()) {}

CRelayServer::~CRelayServer() {
  SocketClose(m_listenSocket.exchange(INVALID_SOCKET));
  m_resolver->Quit();
  ForgetLogin();
}

namespace {

void CopyHost(char (&target)[256], const char* text) {
  std::memset(target, 0, sizeof target);
  if (text != nullptr) std::strncpy(target, text, sizeof target - 1);
}

}  // namespace

// A loop costs two descriptors (its epoll set and its wake-up); under a
// small descriptor limit the pairs need them more than the CPUs do.
int32_t CRelayServer::LoopCount() {
  int64_t count = ThreadCpuCount();
  int64_t byDescriptors = static_cast<int64_t>(std::min<uint64_t>(DescriptorLimit() / 16, 1024));
  count = std::min(count, byDescriptors);
  return static_cast<int32_t>(count < 2 ? 2 : count);
}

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
  m_traits = &TraitsOf(settings.protocol);
  m_proxyType = settings.proxyType;
  CopyHost(m_proxyHost, settings.proxyHost);
  if (!ParseAddress(m_addressOut, &m_destLiteral)) m_destLiteral = Endpoint{};
  if (!ParseAddress(m_proxyHost, &m_proxyLiteral)) m_proxyLiteral = Endpoint{};
  m_proxyPort = settings.proxyPort;
  m_bufSizeKB = settings.bufSizeKB;
  m_timeoutMs = settings.timeoutMs;
  m_filterMode = settings.filterMode;
  m_maxClients = settings.maxClients > 0 ? settings.maxClients : int32_t{MAX_CONNECTIONS};
  ParseFilter(settings.filterText);
  TakeLogin(settings.proxyUser, settings.proxyPassword);
  if (StartThread(ListenerThreadEntry, this) != 0) {
    ForgetLogin();
    m_running = 0;
  }
}

// A login longer than a SOCKS5 login can carry is refused whole (the
// listener reports it), never cut.
void CRelayServer::TakeLogin(const char* user, const char* password) {
  ForgetLogin();
  m_loginRefusal = nullptr;
  auto fits = [](const char* text) {
    return text == nullptr || strnlen(text, PROXY_LOGIN_MAX + 1) <= PROXY_LOGIN_MAX;
  };
  if (!fits(user)) {
    m_loginRefusal = "The proxy user name is longer than 255 bytes";
    return;
  }
  if (!fits(password)) {
    m_loginRefusal = "The proxy password is longer than 255 bytes";
    return;
  }
  if (user != nullptr) std::memcpy(m_proxyUser, user, std::strlen(user));
  if (password != nullptr) std::memcpy(m_proxyPassword, password, std::strlen(password));
  m_proxyAuthorizationLength =
      BuildProxyAuthorization(m_proxyAuthorization, m_proxyUser, m_proxyPassword);
}

void CRelayServer::ForgetLogin() {
  WipeBytes(m_proxyUser, sizeof m_proxyUser);
  WipeBytes(m_proxyPassword, sizeof m_proxyPassword);
  WipeBytes(m_proxyAuthorization, sizeof m_proxyAuthorization);
  m_proxyAuthorizationLength = 0;
}

void CRelayServer::Stop() {
  m_stopping = 1;
  SocketClose(m_listenSocket.exchange(INVALID_SOCKET));
}

RELAY_COUNTERS CRelayServer::Counters() const {
  RELAY_COUNTERS counters{};
  counters.running = m_running.load();
  counters.threadsInPool = m_threadsInPool.load();
  counters.activeThreads = std::max(counters.threadsInPool - m_waitingThreads.load(), 0);
  counters.activeConnections = m_activeConnections.load();
  counters.inboundBytesRead = m_inboundBytesRead.load();
  counters.inboundBytesSent = m_inboundBytesSent.load();
  counters.outboundBytesRead = m_outboundBytesRead.load();
  counters.outboundBytesSent = m_outboundBytesSent.load();
  counters.endedDropped = m_endedDropped.load();
  return counters;
}

RELAY_ROUTE CRelayServer::Route() const {
  RELAY_ROUTE route{};
  std::memcpy(route.addressOut, m_addressOut, sizeof route.addressOut);
  route.portOut = m_portOut;
  route.proxyType = m_proxyType;
  std::memcpy(route.proxyHost, m_proxyHost, sizeof route.proxyHost);
  route.proxyPort = m_proxyPort;
  route.maxClients = m_maxClients;
  route.protocol = m_protocol;
  return route;
}

int CRelayServer::StartThread(void (*entry)(void*), void* parameter) {
  return ThreadStart(entry, parameter);
}

void CRelayServer::ListenerThreadEntry(void* parameter) {
  auto* server = static_cast<CRelayServer*>(parameter);
  server->Listen();
  // No loop is left to use the login.
  server->ForgetLogin();
  // The owner may destroy the engine as soon as it sees this.
  server->m_running = 0;
}

void CRelayServer::LoopThreadEntry(void* parameter) {
  auto* loop = static_cast<RELAY_LOOP*>(parameter);
  loop->server->RunLoop(loop);
}

// The loops and their ports exist before any thread runs one; the ports
// close only after the pool has ended.
bool CRelayServer::StartLoops() {
  int32_t count = LoopCount();
  for (int32_t i = 0; i < count; ++i) {
    auto loop = std::make_unique<RELAY_LOOP>();
    loop->server = this;
    loop->index = i;
    loop->port = PortCreate();
    bool made = loop->port != INVALID_PORT;
    loop->buffers.SetSize(ContextDataSize(BufferKB()));
    if (made) PortSetBufferSource(loop->port, loop->buffers.Source());
    m_loops.push_back(std::move(loop));
    if (!made) return false;
  }
  for (auto& loop : m_loops) {
    // Counted before it exists, so the shutdown also waits for loops
    // that are still starting.
    m_threadsInPool.fetch_add(1);
    if (StartThread(LoopThreadEntry, loop.get()) != 0) {
      LeavePool();
      return false;
    }
  }
  return true;
}

uint32_t CRelayServer::BufferKB() const {
  return m_traits->fullDuplex ? std::min(m_bufSizeKB, uint32_t{TCP_BUFFER_KB}) : m_bufSizeKB;
}

// The count changes under the lock, so the shutdown cannot miss the last
// loop's signal; that loop touches nothing of the engine after it.
void CRelayServer::LeavePool() {
  std::lock_guard guard(m_poolLock);
  if (m_threadsInPool.fetch_sub(1) == 1) m_poolEnded.notify_all();
}

void CRelayServer::WaitForPool() {
  std::unique_lock guard(m_poolLock);
  m_poolEnded.wait(guard, [this] { return m_threadsInPool.load() == 0; });
}
