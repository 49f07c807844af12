#pragma once
// One loop of a run: a thread, its port (whose sockets it alone polls) and
// the deadlines of the pairs that live on it. Other threads reach a loop
// only by posting a task to its port (CRelayServer::PostTask).
#include <atomic>
#include <cstdint>

#include "BufferPool.h"
#include "CompletionPort.h"
#include "Endpoint.h"
#include "NameResolve.h"
#include "PairDeadlines.h"

class CRelayServer;

struct RELAY_LOOP {
  CRelayServer* server = nullptr;
  int32_t index = 0;
  COMPLETION_PORT port = INVALID_PORT;
  CPairDeadlines deadlines;  // the loop's thread only
  CBufferPool buffers;       // the loop's thread only
};

// What a task asks of a loop.
enum : int32_t {
  LOOP_TASK_QUIT = 0,        // close every pair of the loop and end
  LOOP_TASK_CLOSE_PAIR = 1,  // close the pair `pairId` as the user asked
  LOOP_TASK_RESOLVED = 2,    // the addresses of the name the pair `pairId` waits for
};

// A task travels in its own record, with the port key LOOP_TASK_KEY.
struct LOOP_TASK : OVERLAPPED {
  int32_t kind;
  uint64_t pairId;
  int32_t addressCount;
  Endpoint addresses[LOOKUP_MAX_ADDRESSES];
};
enum : uintptr_t { LOOP_TASK_KEY = 1 };
