// zarnel-relay: the relay engine without its window.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DescriptorLimit.h"
#include "RelayLog.h"
#include "RelayMapping.h"
#include "RelayOptions.h"
#include "RouteProbe.h"
#include "RunnerSignals.h"

namespace {

using Clock = std::chrono::steady_clock;

// While the run ends, signals are still taken this often.
constexpr uint32_t STOPPING_WAIT_MS = 20;
// The longest a line of an ended pair waits to be written.
constexpr uint32_t LOG_WAIT_MS = 200;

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
  if (options.addresses) {
    CMachineAddressSource machine;
    BIND_ADDRESS_LIST list;
    FillBindAddressList(machine, &list);
    if (list.items.empty()) {
      std::fprintf(stderr, "zarnel-relay: this machine's addresses could not be read\n");
      return 1;
    }
    std::fputs(BindListText(list).c_str(), stdout);
    return 0;
  }
  RELAY_TEXTS texts;
  RELAY_SETTINGS settings{};
  std::vector<std::string> notes;
  if (LoadRelaySettings(RelaySettingsFile(options), !options.configFile.empty(),
                        std::getenv("CREDENTIALS_DIRECTORY"), &texts, &settings, &error,
                        &notes) != 0) {
    std::fprintf(stderr, "Start: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& note : notes) std::fprintf(stderr, "Start: %s\n", note.c_str());
  if (options.test) {
    std::string line;
    int outcome = ProbeRoute(settings, &line);
    std::printf("%s\n", line.c_str());
    return outcome == 0 ? 0 : 1;
  }

  CRelayServer relay;
  CRelayLog log(&relay, PairRouteOf(settings));
  relay.Start(settings);
  // The lines of ended pairs are written as fast as pairs end, by a
  // thread of their own: a second's worth would outgrow what the engine
  // keeps.
  std::atomic<bool> logging{!options.quiet};
  std::thread logger([&] {
    while (logging.load()) {
      relay.WaitForEndedPairs(LOG_WAIT_MS);
      log.WriteEndedPairs();
    }
  });
  bool stopped = false;
  Clock::time_point nextCounters = Clock::now() + std::chrono::seconds(1);
  while (relay.Counters().running != 0) {
    // The engine has no wait for the end of its run: once stopped, poll.
    int signal = RunnerSignalsWait(stopped ? STOPPING_WAIT_MS : MsUntil(nextCounters));
    if (signal == RUNNER_SIGNAL_SHOW_PAIRS) {
      log.WriteOpenPairs();
    } else if (signal > 0 && !stopped) {
      stopped = true;
      relay.Stop();
    }
    if (!stopped && Clock::now() >= nextCounters) {
      nextCounters = Clock::now() + std::chrono::seconds(1);
      if (!options.quiet && !options.noCounters && relay.Counters().running != 0) {
        std::printf("%s\n", CounterLine(relay).c_str());
        std::fflush(stdout);
      }
    }
  }
  logging = false;
  logger.join();
  // The pairs that Stop closed end with the run.
  if (!options.quiet) log.WriteEndedPairs();
  return stopped ? 0 : 1;
}
