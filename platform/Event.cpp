#include "Event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// One per waiting thread; registered on every event it waits for.
struct Waiter {
  std::mutex lock;
  std::condition_variable wake;
  bool woken = false;
};

struct WaitLink {
  Waiter* waiter = nullptr;
  WaitLink* prev = nullptr;
  WaitLink* next = nullptr;
};

}  // namespace

struct EventObject {
  std::mutex lock;
  bool signalled = false;
  WaitLink* waiters = nullptr;
  int pollFd = -1;
};

EVENT EventCreate(bool pollable) {
  auto* event = new EventObject;
  if (pollable) {
    event->pollFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event->pollFd < 0) {
      delete event;
      return nullptr;
    }
  }
  return event;
}

void EventClose(EVENT event) {
  if (event == nullptr) return;
  if (event->pollFd >= 0) close(event->pollFd);
  delete event;
}

void EventSet(EVENT event) {
  std::lock_guard guard(event->lock);
  if (event->signalled) return;
  event->signalled = true;
  if (event->pollFd >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(event->pollFd, &one, sizeof one);
  }
  for (WaitLink* link = event->waiters; link != nullptr; link = link->next) {
    std::lock_guard waiterGuard(link->waiter->lock);
    link->waiter->woken = true;
    link->waiter->wake.notify_one();
  }
}

void EventReset(EVENT event) {
  std::lock_guard guard(event->lock);
  if (!event->signalled) return;
  event->signalled = false;
  if (event->pollFd >= 0) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(event->pollFd, &count, sizeof count);
  }
}

int EventPollDescriptor(EVENT event) { return event->pollFd; }

namespace {

// Links the waiter in; returns true when the event is already signalled.
bool Register(EVENT event, WaitLink& link) {
  std::lock_guard guard(event->lock);
  if (event->signalled) return true;
  link.next = event->waiters;
  if (link.next != nullptr) link.next->prev = &link;
  event->waiters = &link;
  return false;
}

bool Unregister(EVENT event, WaitLink& link) {
  std::lock_guard guard(event->lock);
  if (link.prev != nullptr) {
    link.prev->next = link.next;
  } else if (event->waiters == &link) {
    event->waiters = link.next;
  }
  if (link.next != nullptr) link.next->prev = link.prev;
  return event->signalled;
}

}  // namespace

int EventWaitEither(EVENT first, EVENT second, uint32_t timeoutMs) {
  thread_local Waiter waiter;
  waiter.woken = false;
  WaitLink firstLink{&waiter};
  WaitLink secondLink{&waiter};
  bool firstSet = Register(first, firstLink);
  bool secondSet = false;
  bool secondLinked = false;
  if (!firstSet && second != nullptr) {
    secondSet = Register(second, secondLink);
    secondLinked = !secondSet;
  }
  if (!firstSet && !secondSet) {
    std::unique_lock guard(waiter.lock);
    if (timeoutMs == WAIT_INFINITE) {
      waiter.wake.wait(guard, [] { return waiter.woken; });
    } else {
      waiter.wake.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [] { return waiter.woken; });
    }
  }
  firstSet = Unregister(first, firstLink) || firstSet;
  if (secondLinked) secondSet = Unregister(second, secondLink);
  if (firstSet) return WAIT_RESULT_FIRST;
  if (secondSet) return WAIT_RESULT_SECOND;
  return WAIT_RESULT_TIMEOUT;
}
