#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "Event.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

TEST(EventTest, WaitEndsOnEitherEventOrTimeout) {
  struct Case {
    const char* name;
    bool setFirst;
    bool setSecond;
    int expected;
  };
  const Case cases[] = {
      {"first", true, false, WAIT_RESULT_FIRST},
      {"second", false, true, WAIT_RESULT_SECOND},
      {"both: first wins", true, true, WAIT_RESULT_FIRST},
      {"neither", false, false, WAIT_RESULT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EVENT first = EventCreate();
    EVENT second = EventCreate();
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (c.setFirst) EventSet(first);
      if (c.setSecond) EventSet(second);
    });
    auto start = Clock::now();
    EXPECT_EQ(EventWaitEither(first, second, 300), c.expected);
    long elapsed = ElapsedMs(start);
    if (c.expected == WAIT_RESULT_TIMEOUT) {
      EXPECT_GE(elapsed, 290);
    } else {
      EXPECT_LT(elapsed, 290);
    }
    setter.join();
    EventClose(first);
    EventClose(second);
  }
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  EVENT event = EventCreate();
  EventSet(event);
  EXPECT_EQ(EventWaitEither(event, nullptr, 0), WAIT_RESULT_FIRST);
  EXPECT_EQ(EventWaitEither(event, nullptr, 0), WAIT_RESULT_FIRST);
  EventReset(event);
  EXPECT_EQ(EventWaitEither(event, nullptr, 10), WAIT_RESULT_TIMEOUT);
  EventClose(event);
}

TEST(EventTest, OneSetWakesEveryWaiter) {
  EVENT stop = EventCreate();
  std::vector<std::thread> waiters;
  std::atomic<int> woken{0};
  for (int i = 0; i < 16; ++i) {
    waiters.emplace_back([&] {
      EVENT own = EventCreate();
      if (EventWaitEither(own, stop, 5000) == WAIT_RESULT_SECOND) woken.fetch_add(1);
      EventClose(own);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EventSet(stop);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 16);
  EventClose(stop);
}

TEST(EventTest, PollableEventIsReadableExactlyWhileSet) {
  EVENT event = EventCreate(true);
  ASSERT_GE(EventPollDescriptor(event), 0);
  pollfd p{EventPollDescriptor(event), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EventSet(event);
  EventSet(event);
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EventReset(event);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EventClose(event);
}
