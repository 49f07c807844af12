// The idle watch of a run: full-duplex pairs are not waited for by the
// thread that posts their operations, so one thread closes those that have
// moved no byte on either leg for the time-out. Closing their sockets ends
// the operations in flight, whose workers then close the pairs.
#include <algorithm>
#include <chrono>

#include "RelayServer.h"

void CRelayServer::WatcherThreadEntry(void* parameter) {
  static_cast<CRelayServer*>(parameter)->WatchIdlePairs();
}

void CRelayServer::StartWatcher() {
  std::lock_guard guard(m_poolLock);
  m_watchQuit = false;
  m_watching = StartThread(WatcherThreadEntry, this) == 0;
}

void CRelayServer::StopWatcher() {
  std::unique_lock guard(m_poolLock);
  m_watchQuit = true;
  m_watchWake.notify_all();
  m_watchWake.wait(guard, [this] { return !m_watching; });
}

void CRelayServer::WatchIdlePairs() {
  std::unique_lock guard(m_poolLock);
  while (!m_watchQuit) {
    guard.unlock();
    int64_t next = CloseIdlePairs(ActivityNow());
    guard.lock();
    // A pair that turns full duplex later has its deadline a whole
    // time-out after that, so none can fall due before this wait ends.
    auto until = std::chrono::steady_clock::time_point(std::chrono::milliseconds(next + 1));
    m_watchWake.wait_until(guard, until, [this] { return m_watchQuit; });
  }
  m_watching = false;
  m_watchWake.notify_all();
}

int64_t CRelayServer::CloseIdlePairs(int64_t now) {
  const int64_t timeout = std::max<int64_t>(m_timeoutMs, 1);
  int64_t next = now + timeout;
  SOCKET idle[SLOT_COUNT];
  int count = 0;
  {
    std::lock_guard guard(m_pairLock);
    for (auto& slot : m_slots) {
      IO_CONTEXT* client = slot.load();
      if (client == nullptr || client->clientSide != client || client->duplex == 0) continue;
      IO_CONTEXT* remote = client->remoteSide;
      int64_t last = std::atomic_ref(client->lastActive).load(std::memory_order_relaxed);
      if (remote != nullptr) {
        last = std::max(last, std::atomic_ref(remote->lastActive).load(std::memory_order_relaxed));
      }
      if (last + timeout > now) {
        next = std::min(next, last + timeout);
        continue;
      }
      // A pair fills two slots, so the sockets of all of them fit.
      NoteEnd(client, PAIR_END_TIMEOUT);
      idle[count++] = TakeSocket(client);
      if (remote != nullptr) idle[count++] = TakeSocket(remote);
    }
  }
  for (int i = 0; i < count; ++i) SocketClose(idle[i]);
  return next;
}
