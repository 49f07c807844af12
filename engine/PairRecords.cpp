/*
 * Reports on pairs to callers outside the loops: a ring of records of ended and refused pairs, a
 * snapshot of the open ones, and a way to close one by its number. The ring and the links between
 * a pair's two sides are read and changed under m_pairLock. A reader sleeps in WaitForEndedPairs
 * and then empties the ring with TakeEndedPairs.
 */
#include "PairRecords.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "RelayServer.h"

namespace {

int64_t WallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A missing side gives 0, so it loses to the other side when SnapshotPairs takes the later of the
// two.
int64_t LastActive(IO_CONTEXT* side) {
  return side == nullptr ? 0 : std::atomic_ref(side->lastActive).load(std::memory_order_relaxed);
}

}  // namespace

const char* PairEndText(int32_t reason) {
  switch (reason) {
    case PAIR_END_CLIENT_CLOSED: return "client closed";
    case PAIR_END_SERVER_CLOSED: return "server closed";
    case PAIR_END_TIMEOUT: return "idle time-out";
    case PAIR_END_RESET: return "reset";
    case PAIR_END_FILTERED: return "refused by the filter";
    case PAIR_END_OVER_LIMIT: return "over the limit";
    case PAIR_END_CONNECT_FAILED: return "connect failed";
    case PAIR_END_PROXY_REFUSED: return "proxy refused";
    case PAIR_END_STOPPED: return "stopped";
    case PAIR_END_CLOSED_BY_USER: return "closed by the user";
    default: return "ended";
  }
}

const char* PairPhaseText(int32_t phase) {
  switch (phase) {
    case PAIR_PHASE_CONNECTING: return "connecting";
    case PAIR_PHASE_HANDSHAKE: return "proxy handshake";
    case PAIR_PHASE_CLIENT_TURN: return "client's turn";
    case PAIR_PHASE_SERVER_TURN: return "server's turn";
    case PAIR_PHASE_RELAYING: return "relaying";
    case PAIR_PHASE_HALF_CLOSED: return "half-closed";
    default: return "?";
  }
}

// The oldest record not yet taken gives way when the ring is full.
ENDED_PAIR* CRelayServer::NextEndedRecord() {
  // In a full ring m_endedNext stands at the oldest record, so writing there replaces it and the
  // count stays as it is.
  if (m_endedCount == ENDED_KEPT) {
    m_endedDropped.fetch_add(1, std::memory_order_relaxed);
  } else if (++m_endedCount == ENDED_KEPT / 2 && m_endedWaiters > 0) {
    // Sent once, as the count rises to half the ring; a reader that comes later finds its
    // condition already true and does not sleep.
    m_endedReady.notify_all();
  }
  ENDED_PAIR* record = &m_ended[m_endedNext];
  m_endedNext = (m_endedNext + 1) % ENDED_KEPT;
  // Clears what the replaced record held: RecordRefused fills in only a few fields, and the others
  // must read as 0.
  std::memset(record, 0, sizeof *record);
  record->endedAt = WallNow();
  return record;
}

// ClosePair calls this with m_pairLock held and before it unlinks the sides, so no lock is taken
// here; RecordRefused has to take it itself.
void CRelayServer::RecordEnded(IO_CONTEXT* client) {
  ENDED_PAIR* record = NextEndedRecord();
  record->id = client->pairId;
  record->client = client->client;
  record->protocol = m_protocol;
  record->route = m_proxyType;
  record->bytesFromClient = std::atomic_ref(client->bytesFromClient).load(std::memory_order_relaxed);
  record->bytesToClient = std::atomic_ref(client->bytesToClient).load(std::memory_order_relaxed);
  record->durationMs = ActivityNow() - client->openedAt;
  record->remote = client->remoteEnd;
  // One 64-bit value carries the reason in its upper half and the error in its lower, so a single
  // load cannot mix two causes. With 0x0000000300000068 the reason is 3 and the error 104.
  int64_t cause = std::atomic_ref(client->endCause).load(std::memory_order_relaxed);
  record->reason = static_cast<int32_t>(cause >> 32);
  record->error = static_cast<int32_t>(static_cast<uint32_t>(cause));
  if (record->reason == PAIR_END_NONE && m_stopping != 0) record->reason = PAIR_END_STOPPED;
  std::memcpy(record->detail, client->endDetail, sizeof record->detail);
  record->detail[sizeof record->detail - 1] = '\0';
}

void CRelayServer::RecordRefused(const Endpoint& client, int32_t reason) {
  std::lock_guard guard(m_pairLock);
  ENDED_PAIR* record = NextEndedRecord();
  record->client = client;
  record->protocol = m_protocol;
  record->route = m_proxyType;
  record->reason = reason;
}

void CRelayServer::WaitForEndedPairs(uint32_t timeoutMs) {
  std::unique_lock guard(m_pairLock);
  ++m_endedWaiters;
  // The wait lets go of the lock, so pairs can go on ending meanwhile. It returns at half full or
  // at the time-out, and the caller is not told which.
  m_endedReady.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                        [this] { return m_endedCount >= ENDED_KEPT / 2; });
  --m_endedWaiters;
}

int CRelayServer::TakeEndedPairs(ENDED_PAIR* out, int capacity) {
  std::lock_guard guard(m_pairLock);
  int count = std::min(m_endedCount, capacity);
  // ENDED_KEPT is added because the difference can be negative. Were it 8, with m_endedNext 2 and
  // 5 records held, the oldest would be at (2 - 5 + 8) % 8 = 5, and the records at 5, 6, 7, 0 and
  // 1.
  int oldest = (m_endedNext - m_endedCount + ENDED_KEPT) % ENDED_KEPT;
  for (int i = 0; i < count; ++i) out[i] = m_ended[(oldest + i) % ENDED_KEPT];
  // m_endedNext stays put, so lowering the count alone moves the oldest place past the records
  // taken; the rest wait for the next call.
  m_endedCount -= count;
  return count;
}

int CRelayServer::SnapshotPairs(PAIR_INFO* out, int capacity) {
  int64_t now = ActivityNow();
  int count = 0;
  // ClosePair clears slots and unlinks the sides under this lock before it releases them, so a
  // client found here and its remoteSide stay valid throughout the loop.
  std::lock_guard guard(m_pairLock);
  for (int32_t i = 0; i < m_slotCount; ++i) {
    IO_CONTEXT* client = m_slots[i].load(std::memory_order_relaxed);
    if (count == capacity) break;
    // Both sides of a pair have slots; only the client's context is its own clientSide, so each
    // pair is listed once.
    if (client == nullptr || client->clientSide != client || client->pairClosed != 0) continue;
    PAIR_INFO& info = out[count++];
    info.id = client->pairId;
    info.client = client->client;
    info.protocol = m_protocol;
    info.route = m_proxyType;
    info.phase = std::atomic_ref(client->phase).load(std::memory_order_relaxed);
    info.bytesFromClient = std::atomic_ref(client->bytesFromClient).load(std::memory_order_relaxed);
    info.bytesToClient = std::atomic_ref(client->bytesToClient).load(std::memory_order_relaxed);
    info.ageMs = now - client->openedAt;
    info.idleMs = now - std::max(LastActive(client), LastActive(client->remoteSide));
  }
  return count;
}

// The pair's loop closes it, as a time-out would.
bool CRelayServer::CloseOnePair(uint64_t id) {
  std::lock_guard guard(m_pairLock);
  for (int32_t i = 0; i < m_slotCount; ++i) {
    IO_CONTEXT* client = m_slots[i].load(std::memory_order_relaxed);
    if (client != nullptr && client->clientSide == client && client->pairClosed == 0 &&
        client->pairId == id) {
      // Posted under the lock: the loop cannot have ended before it.
      PostTask(client->loop, LOOP_TASK_CLOSE_PAIR, id);
      // True means that the close has been asked for, not that it is done; false, that no open
      // pair has this number.
      return true;
    }
  }
  return false;
}
