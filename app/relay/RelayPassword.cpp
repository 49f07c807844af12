/*
 * Looks for the proxy password in two places, the credential and then the named file, and passes
 * what it found to AttachProxyPassword. Only a missing credential lets the search move on to the
 * file; another failure there ends the load. Refusal turns the outcome of a read into the message,
 * built from the path, the error code or the mode.
 */
#include "RelayPassword.h"

#include <cerrno>
#include <cstdio>

#include "ProfileFile.h"
#include "RelayOptions.h"
#include "SecretFile.h"

namespace {

std::string ModeText(unsigned mode) {
  char text[8];
  // The mask keeps the permission bits and drops the file type: 0100644 is shown as 0644.
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

// What is wrong with the file `what` names, or empty when it was read.
std::string Refusal(const SECRET_FILE_RESULT& result, const std::string& what,
                    const std::string& path) {
  switch (result.outcome) {
    case SECRET_FILE_OK: return "";
    case SECRET_FILE_MISSING:
    case SECRET_FILE_UNREADABLE: return "cannot read " + what + ": " + ErrorCodeText(result.error);
    case SECRET_FILE_DIRECTORY: return "cannot read " + what + ": " + ErrorCodeText(EISDIR);
    case SECRET_FILE_NOT_REGULAR: return "cannot read " + what + ": not a regular file";
    case SECRET_FILE_EMPTY: return what + " is empty: its first line is the password";
    case SECRET_FILE_OPEN_TO_OTHERS:
      return what + " may be read or written by others (mode " + ModeText(result.mode) +
             "): it must be private to its owner (chmod 600 \"" + path + "\")";
  }
  return "cannot read " + what;
}

std::string InFolderOf(const std::string& settingsFile, const std::string& path) {
  // An absolute path stays as it is. With settings in /etc/zarnel/zarnel.ini, "pw" becomes
  // /etc/zarnel/pw; a settings name without a slash leaves "pw" relative to the working directory.
  if (path.empty() || path[0] == '/') return path;
  size_t slash = settingsFile.rfind('/');
  return slash == std::string::npos ? path : settingsFile.substr(0, slash + 1) + path;
}

}  // namespace

int LoadRelayPassword(const std::string& settingsFile, const char* credentialsDirectory,
                      RELAY_TEXTS* texts, RELAY_SETTINGS* relay, std::string* error) {
  // Without a proxy that carries a password neither source is opened, so a bad password file
  // cannot stop such a run.
  if (!CarriesProxyPassword(relay->proxyType)) return 0;
  CSecretText password;
  bool found = false;
  if (credentialsDirectory != nullptr && *credentialsDirectory != '\0') {
    const std::string path = std::string(credentialsDirectory) + "/" + PROXY_PASSWORD_CREDENTIAL;
    SECRET_FILE_RESULT result = ReadSecretFile(path, false, &password);
    found = result.outcome == SECRET_FILE_OK;
    if (result.outcome != SECRET_FILE_OK && result.outcome != SECRET_FILE_MISSING) {
      *error = Refusal(result, "credential \"" + path + "\"", path);
      return -1;
    }
  }
  const std::string named = ProfileReadString(settingsFile, SETTINGS_SECTION,
                                              PROXY_PASSWORD_FILE_KEY, "");
  // A credential that was read wins, and the named file is then not opened at all.
  if (!found && !named.empty()) {
    const std::string path = InFolderOf(settingsFile, named);
    SECRET_FILE_RESULT result = ReadSecretFile(path, true, &password);
    if (result.outcome != SECRET_FILE_OK) {
      *error = Refusal(result, "proxy password file \"" + path + "\"", path);
      return -1;
    }
    found = true;
  }
  const bool hasUser = relay->proxyUser != nullptr && *relay->proxyUser != '\0';
  // Only a user without a password is refused. With no user and nothing found, the password object
  // goes on as it was constructed.
  if (hasUser && !found) {
    *error = std::string("ProxyUser is set but there is no password for it: name a file only "
                         "its owner may read (mode 0600) in ") +
             PROXY_PASSWORD_FILE_KEY + ", or hand zarnel-relay the systemd credential " +
             PROXY_PASSWORD_CREDENTIAL + " (LoadCredential=)";
    return -1;
  }
  return AttachProxyPassword(password.Text(), texts, relay, error) == START_OK ? 0 : -1;
}
