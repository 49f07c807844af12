/*
 * Parses the runner's arguments, finds its settings file, turns that file into a start record and
 * formats the texts the runner prints. LoadRelaySettings is the long path: it checks the file,
 * reads its keys over the defaults, resolves the bind address, builds the record and only then
 * attaches the password. The first step that fails ends the load with -1. Remarks that do not stop
 * a start go into the notes instead, which the caller prints.
 */
#include "RelayOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "BindAddressList.h"
#include "ErrorText.h"
#include "ExecutablePath.h"
#include "FileAccess.h"
#include "OpenDoor.h"
#include "RelayMapping.h"
#include "RelayPassword.h"
#include "SettingsFile.h"

// Arguments are taken from left to right, so a later --config replaces an earlier one. The first
// bad argument ends the parse, and the options before it stay set in the record, which is to be
// used only after a 0. Combinations are not judged here: main decides which of --help, --addresses
// and --test comes first.
int ParseRelayOptions(int argc, const char* const* argv, RELAY_OPTIONS* options,
                      std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      options->help = true;
    } else if (std::strcmp(arg, "--quiet") == 0 || std::strcmp(arg, "-q") == 0) {
      options->quiet = true;
    } else if (std::strcmp(arg, "--addresses") == 0) {
      options->addresses = true;
    } else if (std::strcmp(arg, "--test") == 0) {
      options->test = true;
    } else if (std::strcmp(arg, "--no-counters") == 0) {
      options->noCounters = true;
    } else if (std::strcmp(arg, "--config") == 0) {
      // The next argument is the file name whatever it looks like: "--config --quiet" names a file
      // called --quiet and does not make the run quiet.
      if (i + 1 >= argc) {
        *error = "--config needs a file name";
        return -1;
      }
      options->configFile = argv[++i];
    } else if (std::strncmp(arg, "--config=", 9) == 0) {
      // 9 is the length of "--config=", so "--config=a.ini" leaves "a.ini". With nothing after the
      // sign the name stays empty, which counts as no file named.
      options->configFile = arg + 9;
    } else {
      *error = std::string("unknown argument: ") + arg;
      return -1;
    }
  }
  return 0;
}

std::string BindListText(const BIND_ADDRESS_LIST& list) {
  std::string text;
  for (size_t i = 0; i < list.items.size(); ++i) {
    text += std::to_string(i) + "  " + list.items[i] + "\n";
  }
  return text;
}

const char* RelayUsage() {
  return "Usage: zarnel-relay [--config FILE] [--quiet | --no-counters]\n"
         "       zarnel-relay --addresses\n"
         "       zarnel-relay [--config FILE] --test\n"
         "\n"
         "Runs the Zarnel relay without its window, from the window's settings file.\n"
         "\n"
         "  --config FILE  read the settings from FILE instead of zarnel.ini beside the\n"
         "                 executable (or in ~/.config/zarnel when that directory is\n"
         "                 not writable), the file the window uses\n"
         "  --quiet        print neither the counters nor the ended pairs\n"
         "  --no-counters  print the ended pairs but not the counters (for a log)\n"
         "  --addresses    print this machine's bind-address list, one item a line\n"
         "                 with its index first: the number BindAddress takes\n"
         "  --test         make one connection along the configured route (through the\n"
         "                 proxy with its handshake, login included, to Address Out),\n"
         "                 print what happened on one line and exit: 0 when it\n"
         "                 connected, 1 when not\n"
         "  --help         show this text\n"
         "\n"
         "The file's section [Options] holds the window's keys; BindAddress is the\n"
         "index into this machine's bind-address list, as in the window (its IPv4\n"
         "items first, then its IPv6 ones);\n"
         "Protocol is 0 HTTP, 1 SMTP, 2 POP3 or 3 TCP (any stream, both ways at once).\n"
         "The settings are checked before anything starts, as the window does: a\n"
         "filter line that is not an address or address/prefix, a Timeout outside 1 to\n"
         "86400 s, a Buffer Size outside 1 to 1024 KB, a bad Address Out or proxy host\n"
         "or port, SOCKS4 to an IPv6 Address Out, or an HTTP proxy with a protocol\n"
         "other than HTTP is refused. So is a settings file that is missing (when\n"
         "named by --config), unreadable, not a regular file or not text.\n"
         "\n"
         "A proxy login: ProxyUser is in the file, its password never is. zarnel-relay\n"
         "reads it from the systemd credential proxy-password ($CREDENTIALS_DIRECTORY,\n"
         "LoadCredential= in the unit) or else from the file ProxyPasswordFile names\n"
         "(relative to the settings file's folder), which only its owner may read or\n"
         "write (mode 0600): the first line, without its line end, is the password.\n"
         "A missing, empty or open file, or a user without a password, is refused.\n"
         "Listening beyond this machine with a filter that admits everyone opens the\n"
         "login to anyone who reaches the port: a warning says so, and the relay starts.\n"
         "\n"
         "While it runs the eight counters are printed once a second on standard\n"
         "output, and one line per ended pair, and per client refused, on standard\n"
         "error, at the latest a second after it ended and before the program exits:\n"
         "\n"
         "  2026-12-19T03:40:00.123Z pair=17 client=127.0.0.1:50000\n"
         "  dest=127.0.0.1:8080 route=direct protocol=HTTP from_client=1234\n"
         "  to_client=5678 duration_ms=1200 end=\"client closed\"\n"
         "\n"
         "(one line). end is one of \"client closed\", \"server closed\", \"idle\n"
         "time-out\", \"reset\", \"connect failed\", \"proxy refused\", \"stopped\",\n"
         "\"closed by the user\", and for a client that got no pair \"refused by the\n"
         "filter\" or \"over the limit\" (then only the time, client and end are\n"
         "given). A failed connect or a reset adds error=N error_text=\"...\", a\n"
         "proxy's refusal error=N (its SOCKS reply code) or detail=\"...\" (its status\n"
         "line). Bytes outside printable ASCII, quotes and backslashes are written\n"
         "as \\xHH, so a line is never broken. Records the engine could not keep\n"
         "until they were taken are counted on a line with dropped=N.\n"
         "\n"
         "SIGUSR1 prints the open pairs on standard error, also with --quiet: a\n"
         "header and one row per pair (client, destination, route, protocol, phase,\n"
         "bytes from and to the client, age, idle time).\n"
         "\n"
         "SIGINT or SIGTERM stops the relay, closing its pairs (end=\"stopped\"); it\n"
         "then exits 0. When the run ends by a failure (its report is printed on\n"
         "standard error) it exits 1; bad arguments or a refused configuration exit 2.\n";
}

// The counters are copied once, so the line's fields come from that one copy, except the buffer
// count, which is a global read on its own. Counts are printed as signed 32-bit numbers; the byte
// totals keep 64 bits and so can run past 4 GB.
std::string CounterLine(const CRelayServer& relay) {
  auto i32 = [](int64_t v) { return std::to_string(static_cast<int32_t>(v)); };
  auto u64 = [](uint64_t v) { return std::to_string(v); };
  const RELAY_COUNTERS counters = relay.Counters();
  return "Active Connections: " + i32(counters.activeConnections) +
         "  Threads in Pool: " + i32(counters.threadsInPool) +
         "  Active Threads: " + i32(counters.activeThreads) +
         "  Buffers Allocated: " + i32(g_buffersAllocated.load()) +
         "  Inbound Bytes Read: " + u64(counters.inboundBytesRead) +
         "  Sent: " + u64(counters.inboundBytesSent) +
         "  Outbound Bytes Read: " + u64(counters.outboundBytesRead) +
         "  Sent: " + u64(counters.outboundBytesSent);
}

// A named file is returned as it is, without a look at whether it exists; CheckSettingsFile does
// that later. Otherwise two folders are worked out, the executable's and a per-user one, and
// ChooseSettingsFile picks between them.
std::string RelaySettingsFile(const RELAY_OPTIONS& options) {
  if (!options.configFile.empty()) return options.configFile;
  std::string directory;
  if (ExecutableDirectory(&directory) != 0) directory = std::string(1, '.');
  std::string fallback;
  // An empty XDG_CONFIG_HOME counts as unset. Set to /x it gives /x/zarnel; without it a HOME of
  // /home/u gives /home/u/.config/zarnel.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    fallback = std::string(xdg) + "/zarnel";
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    fallback = std::string(home) + "/.config/zarnel";
  } else {
    // With neither variable there is no per-user folder, so both candidates are the same one.
    fallback = directory;
  }
  return ChooseSettingsFile(directory, fallback);
}

std::string ErrorCodeText(int code) {
  char text[1024];
  GetErrorText(text, static_cast<int>(sizeof text), code);
  return text;
}

namespace {

std::string CannotRead(const std::string& file, const std::string& why) {
  return "cannot read settings file \"" + file + "\": " + why;
}

// 0, or -1 with `error` set when the file must not be used. A missing file
// is used (as defaults) only when it was not named.
int CheckSettingsFile(const std::string& file, bool named, std::string* error) {
  // This test comes first, so the search for a NUL byte reads only a file that passed it.
  if (RegularFileReadable(file) != 0) {
    int code = LastErrorCode();
    // Returning 0 for an absent default file lets the load go on with the defaults. The same code
    // for a file named with --config is refused, so a mistyped name cannot start the relay with
    // settings nobody chose.
    if (code == ENOENT && !named) return 0;
    *error = CannotRead(file, ErrorCodeText(code));
    return -1;
  }
  // Three results: 0 for none, positive when a NUL byte was found, negative when the file could
  // not be read, and only then does the error code go into the message.
  int nul = FileHoldsNul(file);
  if (nul != 0) {
    *error = CannotRead(file, nul > 0 ? "not a text file (it holds a NUL byte)"
                                      : ErrorCodeText(LastErrorCode()));
    return -1;
  }
  return 0;
}

}  // namespace

// The record's proxyUser is a pointer and the texts are kept in `texts`, so `texts` must live as
// long as `settings` is used. After -1 both may be partly filled, and `notes` may already have a
// line; main prints the notes only after a 0.
int LoadRelaySettings(const std::string& file, bool named, const char* credentialsDirectory,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* settings, std::string* error,
                      std::vector<std::string>* notes) {
  if (CheckSettingsFile(file, named, error) != 0) return -1;
  CMachineAddressSource source;
  BIND_ADDRESS_LIST list;
  FillBindAddressList(source, &list);
  // The list's own selection serves as the default bind address, so the list has to be filled
  // before this.
  DIALOG_SETTINGS dialog = DefaultSettings(list.selected);
  bool hasSection = false;
  int loaded = LoadSettings(file, &dialog, &hasSection);
  // ENOENT is let through once more under the same rule as in CheckSettingsFile, as an absent
  // default file passes that check and fails here. Other codes are refused, also when the file
  // changed between the two calls.
  if (loaded != 0 && !(loaded == ENOENT && !named)) {
    *error = CannotRead(file, ErrorCodeText(loaded));
    return -1;
  }
  // The window takes such a file silently; a runner's file was written for
  // it, so its keys were meant to count.
  if (loaded == 0 && !hasSection)
    notes->push_back("settings file \"" + file + "\" has no [" + SETTINGS_SECTION +
                     "] section: defaults used");
  // The index refers to the list just built from this machine's addresses, so the same number can
  // mean another address elsewhere.
  int selected = ListSelection(dialog.bindAddress, static_cast<int>(list.items.size()));
  const Endpoint bind = GetBindAddress(list, selected);
  // This has to come before the password: LoadRelayPassword reads proxyType and proxyUser from the
  // record filled here.
  if (MakeRelaySettings(dialog, bind, texts, settings, error) != START_OK) return -1;
  if (LoadRelayPassword(file, credentialsDirectory, texts, settings, error) != 0) return -1;
  // The window asks; a runner has nobody to ask, so it says so and starts.
  if (std::string warning; OpenDoorWarning(dialog, bind, &warning))
    notes->push_back("warning: " + warning);
  return 0;
}
