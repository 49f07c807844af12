#include "Event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

// The descriptor holds a count of 1 while signalled and 0 otherwise; the
// flag under the lock keeps set and reset from racing on it.
struct EventObject {
  std::mutex lock;
  bool signalled = false;
  int fd = -1;
};

EVENT EventCreate() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  auto* event = new EventObject;
  event->fd = fd;
  return event;
}

void EventClose(EVENT event) {
  if (event == nullptr) return;
  close(event->fd);
  delete event;
}

void EventSet(EVENT event) {
  std::lock_guard guard(event->lock);
  if (event->signalled) return;
  event->signalled = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(event->fd, &one, sizeof one);
}

void EventReset(EVENT event) {
  std::lock_guard guard(event->lock);
  if (!event->signalled) return;
  event->signalled = false;
  uint64_t count;
  [[maybe_unused]] ssize_t n = read(event->fd, &count, sizeof count);
}

int EventPollDescriptor(EVENT event) { return event->fd; }
