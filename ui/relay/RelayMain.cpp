// zarnel-relay: the relay engine without its window.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "RelayMapping.h"
#include "RelayOptions.h"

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
  if (LoadRelaySettings(RelaySettingsFile(options), &texts, &settings, &error) != 0) {
    std::fprintf(stderr, "Start: %s\n", error.c_str());
    return 2;
  }

  // Blocked before the engine starts its threads, so only this one takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  CRelayServer relay;
  relay.Start(settings);
  bool stopped = false;
  timespec second{1, 0};
  while (relay.m_running.load() != 0) {
    if (!stopped) {
      int signal = sigtimedwait(&stopSignals, nullptr, &second);
      if (signal == SIGINT || signal == SIGTERM) {
        stopped = true;
        relay.Stop();
        continue;
      }
    } else {
      timespec tick{0, 20 * 1000 * 1000};
      nanosleep(&tick, nullptr);
      continue;
    }
    if (!options.quiet && relay.m_running.load() != 0) {
      std::printf("%s\n", CounterLine(relay).c_str());
      std::fflush(stdout);
    }
  }
  return stopped ? 0 : 1;
}
