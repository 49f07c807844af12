// A loop's thread: its port's completions, its tasks and its pairs'
// deadlines, until the quit task has closed its pairs.
#include "RelayLoop.h"

#include <algorithm>
#include <cerrno>

#include "ConnectRace.h"
#include "HandshakeSteps.h"
#include "RelayServer.h"
#include "States.h"

thread_local RELAY_LOOP* t_currentLoop = nullptr;

namespace {

// The states in which a turn-taking pair waits for this side, and so
// watches the other.
bool IsWaitState(int32_t state) {
  bool replying = false;
  return state == STATE_CLIENT_RECV || state == STATE_REMOTE_RECV || state == STATE_CONNECT ||
         (StepInState(state, &replying) != nullptr && replying);
}

// The longest a loop sleeps without a deadline: it wakes for posts anyway.
constexpr int64_t IDLE_WAIT_MS = 60 * 60 * 1000;

}  // namespace

int CRelayServer::RunLoop(RELAY_LOOP* loop) {
  t_currentLoop = loop;
  bool quit = false;
  while (!quit) {
    int64_t now = ActivityNow();
    while (IO_CONTEXT* due = loop->deadlines.TakeDue(now)) OnDeadline(due);
    auto wait = static_cast<uint32_t>(loop->deadlines.WaitBefore(now, IDLE_WAIT_MS));
    uint32_t bytes = 0;
    uintptr_t key = 0;
    OVERLAPPED* record = nullptr;
    // Counted as waiting only when it may wait: a busy loop's packets
    // cost no shared counter.
    bool mayWait = !PortHasPackets(loop->port);
    if (mayWait) m_waitingThreads.fetch_add(1, std::memory_order_relaxed);
    int rc = PortGet(loop->port, &bytes, &key, &record, wait);
    if (mayWait) m_waitingThreads.fetch_sub(1, std::memory_order_relaxed);
    if (rc == PORT_FAILED) continue;  // the time-out: deadlines are due
    if (key == LOOP_TASK_KEY) {
      auto* task = static_cast<LOOP_TASK*>(record);
      quit = task->kind == LOOP_TASK_QUIT;
      RunTask(loop, task);
      delete task;
      continue;
    }
    if (IO_CONTEXT* racing = RacingSideOf(key)) {
      const bool failed = rc == PORT_OPERATION_FAILED;
      AssertOnLoop(racing);
      OnAttempt(racing, RaceAttemptOf(racing->race, record), failed,
                failed ? record->packetError : 0);
      ContextRelease(racing);  // the attempt's reference
      continue;
    }
    OnCompletion(reinterpret_cast<IO_CONTEXT*>(key), record, bytes, rc == PORT_OPERATION_FAILED);
  }
  t_currentLoop = nullptr;
  LeavePool();
  return 0;
}

void CRelayServer::PostTask(RELAY_LOOP* loop, int32_t kind, uint64_t pairId) {
  auto* task = new LOOP_TASK{};
  task->kind = kind;
  task->pairId = pairId;
  PortPost(loop->port, 0, LOOP_TASK_KEY, task);
}

// Only this loop ends its pairs, so one found here stays valid until the
// loop lets go of it.
IO_CONTEXT* CRelayServer::FindPair(RELAY_LOOP* loop, uint64_t pairId) {
  std::lock_guard guard(m_pairLock);
  for (int32_t i = 0; i < m_slotCount; ++i) {
    IO_CONTEXT* client = m_slots[i].load(std::memory_order_relaxed);
    if (client != nullptr && client->clientSide == client && client->loop == loop &&
        client->pairId == pairId && client->pairClosed == 0) {
      return client;
    }
  }
  return nullptr;
}

void CRelayServer::RunTask(RELAY_LOOP* loop, LOOP_TASK* task) {
  switch (task->kind) {
    case LOOP_TASK_QUIT:
      CloseLoopPairs(loop);
      break;
    case LOOP_TASK_CLOSE_PAIR:
      if (IO_CONTEXT* client = FindPair(loop, task->pairId)) {
        NoteEnd(client, PAIR_END_CLOSED_BY_USER);
        ClosePair(client);
      }
      break;
    case LOOP_TASK_RESOLVED:
      if (IO_CONTEXT* client = FindPair(loop, task->pairId)) OnResolved(client, task);
      break;
    default:
      break;
  }
}

// At Stop: the loop's pairs close, and the failed operations their sockets
// leave, tasks and starts not yet taken are let go before the loop ends.
void CRelayServer::CloseLoopPairs(RELAY_LOOP* loop) {
  std::vector<IO_CONTEXT*> pairs;
  {
    std::lock_guard guard(m_pairLock);
    for (int32_t i = 0; i < m_slotCount; ++i) {
      IO_CONTEXT* client = m_slots[i].load(std::memory_order_relaxed);
      if (client != nullptr && client->clientSide == client && client->loop == loop) {
        pairs.push_back(client);
      }
    }
  }
  for (IO_CONTEXT* client : pairs) {
    NoteEnd(client, PAIR_END_STOPPED);
    ClosePair(client);
  }
  uint32_t bytes;
  uintptr_t key;
  OVERLAPPED* record;
  int rc;
  while ((rc = PortGet(loop->port, &bytes, &key, &record, 0)) != PORT_FAILED) {
    if (key == LOOP_TASK_KEY) {
      delete static_cast<LOOP_TASK*>(record);
    } else if (record != nullptr) {
      auto* keyed = reinterpret_cast<IO_CONTEXT*>(key);
      IO_CONTEXT* context = keyed;
      if (IO_CONTEXT* racing = RacingSideOf(key)) {
        --racing->race->out;
        context = racing;
      } else if (record != &keyed->watchRecord) {
        context = ContextFromOverlapped(record);
        NoteOperationTaken(context);
      }
      ContextRelease(context);
    }
  }
}

// The key names the context whose socket completed the operation; the
// record, the context that posted it (a leg sends on the other's socket).
void CRelayServer::OnCompletion(IO_CONTEXT* keyed, OVERLAPPED* record, uint32_t bytes,
                                bool failed) {
  AssertOnLoop(keyed);
  IO_CONTEXT* context = record == &keyed->watchRecord ? keyed : ContextFromOverlapped(record);
  if (record == &context->watchRecord) {
    context->watchOut = 0;
    int error = failed ? record->packetError : 0;
    if (context->watching != 0 && context->pairClosed == 0) {
      context->watching = 0;
      OnWatch(context, error);
    } else if (context->pairClosed == 0 && context->duplex == 0) {
      // Withdrawn after it had completed: a wait that began meanwhile
      // found the record still out, and watches again now.
      IO_CONTEXT* peer = PeerOf(context);
      if (peer != nullptr && IsWaitState(peer->state)) WatchOtherSide(peer);
    }
    ContextRelease(context);  // the watch's reference
    return;
  }
  NoteOperationTaken(context);
  if (context->pairClosed != 0) {
    // Its pair has ended: the operation was cut short by the close.
  } else if (failed) {
    FailOperation(context, context->overlapped.packetError);
  } else {
    switch (context->state) {
      case STATE_CLIENT_RECV:
      case STATE_REMOTE_RECV:
      case STATE_LEG_RECV:
        NoteReceived(context);
        break;
      case STATE_CLIENT_SEND:
      case STATE_REMOTE_SEND:
      case STATE_LEG_SEND:
        NoteSent(context);
        break;
      default:
        break;
    }
    Dispatch(context, bytes);
  }
  ContextRelease(context);  // the packet's reference
}

void CRelayServer::SetDeadline(IO_CONTEXT* context, int64_t due) {
  IO_CONTEXT* client = context->clientSide;
  if (client != nullptr) client->loop->deadlines.Set(client, due);
}

void CRelayServer::OnDeadline(IO_CONTEXT* client) {
  AssertOnLoop(client);
  IO_CONTEXT* remote = client->remoteSide;
  if (remote != nullptr && (remote->resolving != RESOLVE_NONE || remote->state == STATE_CONNECT)) {
    if (RaceDeadline(client, remote)) return;
    // As a connect that timed out.
    FailConnect(client, ETIMEDOUT);
    return;
  }
  if (StillMoving(client)) return;
  NoteEnd(client, PAIR_END_TIMEOUT);
  ClosePair(client);
}

// What the relay wrote may reach a slow reader long after the write
// completed: the sockets' buffers hold megabytes. Those bytes move, so
// the pair is idle only from the last one the kernel sent; while they
// move it is looked at again each SEND_CHECK_MS, which keeps its Idle
// true too. A request header that is slow to come gets no more time from
// them: its limit counts from its first byte.
bool CRelayServer::StillMoving(IO_CONTEXT* client) {
  if (AwaitsHeader(client)) return false;
  int64_t now = ActivityNow();
  int64_t last = std::atomic_ref(client->lastActive).load(std::memory_order_relaxed);
  for (IO_CONTEXT* side : {client, client->remoteSide}) {
    if (side == nullptr) continue;
    int64_t ago = SocketSentAgoMs(LoadSocket(side));
    if (ago >= 0 && ago < now) last = std::max(last, now - ago);
    last = std::max(last, std::atomic_ref(side->lastActive).load(std::memory_order_relaxed));
  }
  int64_t due = last + std::max<int64_t>(m_timeoutMs, 1);
  if (due <= now) return false;
  std::atomic_ref(client->lastActive).store(last, std::memory_order_relaxed);
  SetDeadline(client, std::min<int64_t>(due, now + SEND_CHECK_MS));
  return true;
}

int64_t CRelayServer::SendCheckDue(const IO_CONTEXT* context) const {
  return ActivityNow() + std::min<int64_t>(std::max<int64_t>(WaitLimit(context), 1), SEND_CHECK_MS);
}

void CRelayServer::NoteLegActivity(IO_CONTEXT* leg) {
  NoteActivity(leg);
  SetDeadline(leg, ActivityNow() + std::max<int64_t>(m_timeoutMs, 1));
}
