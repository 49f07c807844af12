/*
 * Checks through poll() that an event's descriptor stays readable while the event is set, that
 * repeated sets collapse into one state, and that one set reaches 16 threads.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Event.h"

namespace {

bool Readable(EVENT event, int timeoutMs = 0) {
  pollfd p{EventPollDescriptor(event), POLLIN, 0};
  // With a timeout of 0, poll() looks once and returns. Nothing ready (0) and an error (-1) both
  // read as false.
  return poll(&p, 1, timeoutMs) == 1;
}

}  // namespace

TEST(EventTest, DescriptorIsReadableExactlyWhileSet) {
  EVENT event = EventCreate();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(Readable(event));
  EventSet(event);
  EventSet(event);
  EXPECT_TRUE(Readable(event));
  EXPECT_TRUE(Readable(event)) << "a wait does not consume the signal";
  EventReset(event);
  EXPECT_FALSE(Readable(event)) << "one reset clears however many sets";
  EventReset(event);
  EventSet(event);
  EXPECT_TRUE(Readable(event));
  EventClose(event);
}

TEST(EventTest, OneSetWakesEveryPoller) {
  EVENT stop = EventCreate();
  std::vector<std::thread> pollers;
  std::atomic<int> woken{0};
  for (int i = 0; i < 16; ++i) {
    pollers.emplace_back([&] {
      // The 30 s limit bounds a failing run; a set event ends the wait early.
      if (Readable(stop, 30000)) woken.fetch_add(1);
    });
  }
  // Whether a poller is already asleep or not yet polling, it sees the set.
  EventSet(stop);
  for (auto& t : pollers) t.join();
  EXPECT_EQ(woken.load(), 16);
  EventClose(stop);
}
