#pragma once
// Host names looked up off the loops. A loop asks for a name on behalf of
// one of its pairs; a resolver thread looks it up and posts the answer to
// that loop as a LOOP_TASK_RESOLVED task, which finds the pair again by
// its number (it may have ended meanwhile).
//
// The state is shared with the resolver threads, so that a lookup still
// blocked in the system when the engine goes away ends harmlessly: at the
// end of a run (EndRun) the loops' ports are forgotten, and any answer
// that comes later is dropped.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CompletionPort.h"
#include "NameResolve.h"

// LookupAddresses, or a test's own.
using LOOKUP_FUNCTION = int (*)(const char* host, Endpoint* out, int capacity);

struct NameResolver {
  struct Request {
    std::string host;
    uint64_t pairId;
    int32_t loop;
    uint64_t run;
  };

  // Any thread.
  void BeginRun(uint64_t run, std::vector<COMPLETION_PORT> ports,
                LOOKUP_FUNCTION lookup);
  // Returns once no answer can reach the run's ports any more.
  void EndRun();
  void Ask(std::shared_ptr<NameResolver> self, Request request);
  // Ends the idle threads; busy ones end after their lookup.
  void Quit();

 private:
  static void ThreadMain(std::shared_ptr<NameResolver> self);
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Request> m_queue;
  std::vector<COMPLETION_PORT> m_ports;
  uint64_t m_run = 0;
  LOOKUP_FUNCTION m_lookup = nullptr;
  int m_threads = 0;
  int m_idle = 0;
  bool m_quit = false;
};
