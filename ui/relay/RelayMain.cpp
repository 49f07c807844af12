// zarnel-relay: the relay engine without its window.
#include <chrono>
#include <cstdio>
#include <string>

#include "DescriptorLimit.h"
#include "RelayLog.h"
#include "RelayMapping.h"
#include "RelayOptions.h"
#include "RunnerSignals.h"

namespace {

using Clock = std::chrono::steady_clock;

// While the run ends, signals are still taken this often.
constexpr uint32_t STOPPING_WAIT_MS = 20;

uint32_t MsUntil(Clock::time_point when) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before anything else: SIGUSR1 would otherwise end a runner that
  // is still reading its settings, and the engine's threads must inherit the
  // mask so that only this one takes them.
  RunnerSignalsBlock();
  // As many descriptors as the system lets this process have: MaxClients
  // is checked against them.
  RaiseDescriptorLimit();
  RELAY_OPTIONS options;
  std::string error;
  if (ParseRelayOptions(argc, argv, &options, &error) != 0) {
    std::fprintf(stderr, "zarnel-relay: %s\n\n%s", error.c_str(), RelayUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(RelayUsage(), stdout);
    return 0;
  }
  RELAY_TEXTS texts;
  RELAY_SETTINGS settings{};
  if (LoadRelaySettings(RelaySettingsFile(options), !options.configFile.empty(), &texts,
                        &settings, &error) != 0) {
    std::fprintf(stderr, "Start: %s\n", error.c_str());
    return 2;
  }

  CRelayServer relay;
  CRelayLog log(&relay, PairRouteOf(settings));
  relay.Start(settings);
  bool stopped = false;
  Clock::time_point nextCounters = Clock::now() + std::chrono::seconds(1);
  while (relay.m_running.load() != 0) {
    // The engine has no wait for the end of its run: once stopped, poll.
    int signal = RunnerSignalsWait(stopped ? STOPPING_WAIT_MS : MsUntil(nextCounters));
    if (signal == RUNNER_SIGNAL_SHOW_PAIRS) {
      log.WriteOpenPairs();
    } else if (signal > 0 && !stopped) {
      stopped = true;
      relay.Stop();
    }
    if (!options.quiet) log.WriteEndedPairs();
    if (!stopped && Clock::now() >= nextCounters) {
      nextCounters = Clock::now() + std::chrono::seconds(1);
      if (!options.quiet && !options.noCounters && relay.m_running.load() != 0) {
        std::printf("%s\n", CounterLine(relay).c_str());
        std::fflush(stdout);
      }
    }
  }
  // The pairs that Stop closed end with the run.
  if (!options.quiet) log.WriteEndedPairs();
  return stopped ? 0 : 1;
}
