/*
 * Polls a condition against a deadline on the monotonic clock. The condition is tested first, so
 * even a zero time-out checks it once.
 */
#include "WaitUntil.h"

#include <chrono>
#include <thread>

namespace test {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test
