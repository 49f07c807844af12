// zarnel-login-relay: zarnel-relay's run with a proxy login, for the peer
// tests until the runner reads one itself. The settings file is
// zarnel-relay's; the password comes from a file that only its owner may
// read, never from the command line.
//   zarnel-login-relay --config FILE --user USER --password-file FILE
// Writes the line of each ended pair to standard error; ends on SIGTERM.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "RelayLog.h"
#include "RelayMapping.h"
#include "RelayOptions.h"
#include "RunnerSignals.h"
#include "SecretMemory.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "zarnel-login-relay: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  RunnerSignalsBlock();
  std::string config, user, passwordFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--config") config = argv[i + 1];
    if (option == "--user") user = argv[i + 1];
    if (option == "--password-file") passwordFile = argv[i + 1];
  }
  if (config.empty() || passwordFile.empty()) return Fail("--config and --password-file needed");
  struct stat status {};
  if (stat(passwordFile.c_str(), &status) != 0 || (status.st_mode & 077) != 0) {
    return Fail("the password file is missing or others may read it");
  }
  std::ifstream in(passwordFile, std::ios::binary);
  std::string password((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!password.empty() && password.back() == '\n') password.pop_back();

  RELAY_TEXTS texts;
  RELAY_SETTINGS settings{};
  std::string error, note;
  if (LoadRelaySettings(config, true, &texts, &settings, &error, &note) != 0) {
    return Fail(error.c_str());
  }
  settings.proxyUser = user.c_str();
  settings.proxyPassword = password.c_str();
  CRelayServer relay;
  CRelayLog log(&relay, PairRouteOf(settings));
  relay.Start(settings);
  // The engine has its own copy.
  WipeSecret(password.data(), password.size());

  std::atomic<bool> logging{true};
  std::thread logger([&] {
    while (logging.load()) {
      relay.WaitForEndedPairs(200);
      log.WriteEndedPairs();
    }
  });
  bool stopped = false;
  while (relay.Counters().running != 0) {
    int signal = RunnerSignalsWait(200);
    if ((signal == RUNNER_SIGNAL_INTERRUPT || signal == RUNNER_SIGNAL_TERMINATE) && !stopped) {
      stopped = true;
      relay.Stop();
    }
  }
  logging = false;
  logger.join();
  log.WriteEndedPairs();
  return stopped ? 0 : 1;
}
