#pragma once
// Where zarnel-relay takes the proxy password from; never from the settings
// file, its command line or its environment. First the credential systemd
// hands the unit ("LoadCredential=proxy-password:/etc/zarnel/proxy-password"
// puts a copy in $CREDENTIALS_DIRECTORY), else the file that the
// ProxyPasswordFile key names. Either is read as ReadSecretFile reads: its
// first line, without the LF. A file must be private to its owner (mode
// 0600 or 0400); the credential's mode is not judged, as systemd keeps its
// directory to the unit's user alone.
#include <string>

#include "RelayMapping.h"

inline constexpr const char* PROXY_PASSWORD_CREDENTIAL = "proxy-password";

// Reads the password when the run's proxy carries one and attaches it to
// `relay` with AttachProxyPassword. `credentialsDirectory` is
// $CREDENTIALS_DIRECTORY (null or empty: none); a relative ProxyPasswordFile
// is taken from the folder of `settingsFile`. 0, or -1 with `error` naming
// the file and what is wrong with it, never a byte it holds.
int LoadRelayPassword(const std::string& settingsFile, const char* credentialsDirectory,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* relay, std::string* error);
