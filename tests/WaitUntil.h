#pragma once
// Waiting in tests for a condition that another thread makes true.
#include <functional>

namespace test {

// Polls `condition` every 5 ms for at most `timeoutMs`.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace test
