#pragma once
// Command line and output of zarnel-relay, the headless runner.
#include <string>
#include <vector>

#include "BindAddressList.h"

#include "RelayServer.h"

struct RELAY_OPTIONS {
  std::string configFile;  // empty: zarnel.ini beside the executable
  bool quiet = false;
  bool noCounters = false;  // the ended pairs' lines only
  bool help = false;
  bool addresses = false;  // print the bind-address list and exit
  bool test = false;       // one trial connection along the route, its outcome printed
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

// "2 No such file or directory": a code as the runner's messages give it.
std::string ErrorCodeText(int code);

// Loads the settings file into a start record (texts kept in `texts`),
// with the proxy password from $CREDENTIALS_DIRECTORY (`credentialsDirectory`)
// or ProxyPasswordFile (see RelayPassword.h).
// 0; or -1 with `error` set when the file cannot be read as text (a missing
// one gives the defaults unless it was `named` on the command line), the
// window would refuse to start, or the password cannot be had. 0 with a
// line in `notes` for a file that holds no settings section, so gives the
// defaults, and for a run whose proxy login is open to anyone (the open
// door, OpenDoor.h).
struct RELAY_TEXTS;
int LoadRelaySettings(const std::string& file, bool named, const char* credentialsDirectory,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* settings, std::string* error,
                      std::vector<std::string>* notes);
