// The runner's signals taken by the thread that waits for them, not by the process.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>

#include "RunnerSignals.h"

namespace {

// The blocked mask stays with the thread: put the old one back.
class RunnerSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { pthread_sigmask(SIG_SETMASK, nullptr, &saved); }
  void TearDown() override { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }

  sigset_t saved{};
};

TEST_F(RunnerSignalsTest, EachSignalIsTakenAndNamedAndTheWaitEndsWithoutOne) {
  ASSERT_EQ(RunnerSignalsBlock(), 0);
  struct Case {
    int signal;
    int expected;
  };
  for (Case c : {Case{SIGINT, RUNNER_SIGNAL_INTERRUPT}, Case{SIGTERM, RUNNER_SIGNAL_TERMINATE},
                 Case{SIGUSR1, RUNNER_SIGNAL_SHOW_PAIRS}}) {
    SCOPED_TRACE(c.signal);
    // Blocked, so it stays pending instead of ending the test.
    ASSERT_EQ(pthread_kill(pthread_self(), c.signal), 0);
    EXPECT_EQ(RunnerSignalsWait(10000), c.expected);
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunnerSignalsWait(50), RUNNER_SIGNAL_NONE);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(40));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
