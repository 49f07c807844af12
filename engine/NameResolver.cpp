/*
 * Runs host lookups on a few detached threads fed from one queue. Ask queues a request and wakes
 * or starts a thread; ThreadMain looks the name up with m_lock released and posts the answer with
 * it held. BeginRun must come before the first Ask, as it supplies the lookup function the threads
 * call.
 */
#include "NameResolver.h"

#include <thread>

#include "NameResolve.h"
#include "RelayLoop.h"

namespace {

// Lookups at once; a slow name holds one thread, not every pair.
constexpr int MAX_RESOLVER_THREADS = 4;

}  // namespace

void NameResolver::BeginRun(uint64_t run, std::vector<COMPLETION_PORT> ports,
                            LOOKUP_FUNCTION lookup) {
  std::lock_guard guard(m_lock);
  m_run = run;
  m_ports = std::move(ports);
  m_lookup = lookup != nullptr ? lookup : LookupAddresses;
}

void NameResolver::EndRun() {
  std::lock_guard guard(m_lock);
  m_ports.clear();
  m_queue.clear();
}

void NameResolver::Ask(std::shared_ptr<NameResolver> self, Request request) {
  std::lock_guard guard(m_lock);
  m_queue.push_back(std::move(request));
  if (m_idle > 0) {
    m_wake.notify_one();
    return;
  }
  if (m_threads >= MAX_RESOLVER_THREADS) return;
  ++m_threads;
  std::thread(ThreadMain, std::move(self)).detach();
}

void NameResolver::Quit() {
  std::lock_guard guard(m_lock);
  m_quit = true;
  m_queue.clear();
  m_wake.notify_all();
}

void NameResolver::ThreadMain(std::shared_ptr<NameResolver> self) {
  std::unique_lock guard(self->m_lock);
  for (;;) {
    ++self->m_idle;
    // The condition is tested before sleeping, so a request queued while the threads were busy is
    // taken without a wake-up.
    self->m_wake.wait(guard, [&] { return self->m_quit || !self->m_queue.empty(); });
    --self->m_idle;
    if (self->m_quit) break;
    Request request = std::move(self->m_queue.front());
    self->m_queue.pop_front();
    auto lookup = self->m_lookup;
    guard.unlock();
    auto* task = new LOOP_TASK{};
    task->addressCount = lookup(request.host.c_str(), task->addresses, LOOKUP_MAX_ADDRESSES);
    guard.lock();
    // The lock stays held from this test through PortPost, so EndRun cannot clear the ports in
    // between. After EndRun the ports are empty and no loop index passes.
    if (request.run != self->m_run || static_cast<size_t>(request.loop) >= self->m_ports.size()) {
      delete task;
      continue;
    }
    task->kind = LOOP_TASK_RESOLVED;
    task->pairId = request.pairId;
    PortPost(self->m_ports[static_cast<size_t>(request.loop)], 0, LOOP_TASK_KEY, task);
  }
  --self->m_threads;
}
