#pragma once
// Command line and output of zarnel-relay, the headless runner.
#include <string>

#include "BindAddressList.h"

#include "RelayServer.h"

struct RELAY_OPTIONS {
  std::string configFile;  // empty: zarnel.ini beside the executable
  bool quiet = false;
  bool noCounters = false;  // the ended pairs' lines only
  bool help = false;
  bool addresses = false;  // print the bind-address list and exit
};

// 0, or -1 with `error` saying what is wrong.
int ParseRelayOptions(int argc, const char* const* argv, RELAY_OPTIONS* options,
                      std::string* error);

const char* RelayUsage();

// The bind-address list as BindAddress counts it: one item a line, its
// index first ("0  0.0.0.0 (any)").
std::string BindListText(const BIND_ADDRESS_LIST& list);

// The eight counters as the window shows them, on one line.
std::string CounterLine(const CRelayServer& relay);

// The settings file the runner reads: the one named, or the window's own.
std::string RelaySettingsFile(const RELAY_OPTIONS& options);

// Loads the settings file into a start record (texts kept in `texts`).
// 0; or -1 with `error` set when the file cannot be read as text (a missing
// one gives the defaults unless it was `named` on the command line) or the
// window would refuse to start. `note` is set, and 0 returned, for a file
// that holds no settings section, so gives the defaults.
struct RELAY_TEXTS;
int LoadRelaySettings(const std::string& file, bool named, RELAY_TEXTS* texts,
                      RELAY_SETTINGS* settings, std::string* error, std::string* note);
