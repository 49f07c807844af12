// zarnel-relay: the relay engine without its window.
#include <cstdio>
#include <string>

#include "RelayMapping.h"
#include "RelayOptions.h"
#include "StopSignals.h"
#include "Thread.h"

int main(int argc, char** argv) {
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

  // Blocked before the engine starts its threads, so only this one takes them.
  StopSignalsBlock();

  CRelayServer relay;
  relay.Start(settings);
  bool stopped = false;
  while (relay.m_running.load() != 0) {
    if (stopped) {
      // The engine has no wait for the end of its run.
      SleepMs(20);
      continue;
    }
    if (StopSignalsWait(1000) > 0) {
      stopped = true;
      relay.Stop();
      continue;
    }
    if (!options.quiet && relay.m_running.load() != 0) {
      std::printf("%s\n", CounterLine(relay).c_str());
      std::fflush(stdout);
    }
  }
  return stopped ? 0 : 1;
}
