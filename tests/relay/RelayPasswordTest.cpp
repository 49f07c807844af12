// zarnel-relay's settings file to its start record, the proxy login
// included: where the password comes from, each refusal, and that no
// message shows a byte of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../ui/TempDir.h"
#include "RelayMapping.h"
#include "RelayOptions.h"

namespace {

// Each row that expects a password compares against it, and each row's error text is searched for
// it, so no expected message may contain it.
constexpr const char* PASSWORD = "pa55-w0rd";
// Ends in a newline, so a row can append its ProxyPasswordFile line directly. The host is a
// literal address.
constexpr const char* LOGIN = "UseProxy=1\nProxyType=3\nProxyHost=127.0.0.1\nProxyPort=1080\nProxyUser=alice\n";

// The bytes are written first and the mode set afterwards, so a row can ask for a file that even
// its owner may not write, such as 0400.
struct SECRET {
  const char* name;  // in the test's folder; "creds/..." in the credentials folder
  std::string bytes;
  unsigned mode;
};

// One settings file with the files around it. A row expects either an error or a loaded record,
// and a null password beside an empty error means loading succeeds without one.
struct LOAD_CASE {
  const char* name;
  std::string keys;             // below [Options]; $DIR is the test's folder
  std::vector<SECRET> files;
  bool credentials;             // $CREDENTIALS_DIRECTORY is DIR/creds
  std::string error;            // empty: loaded; $DIR as above
  const char* password;         // what the engine gets, null for none
};

// What LoadRelaySettings gives; the record points into the texts.
struct LOADED {
  int result = 0;
  RELAY_TEXTS texts;
  RELAY_SETTINGS settings{};
  std::string error;
  std::vector<std::string> notes;
};

// Fills the struct in place through a pointer. A copy of it would keep settings pointing into the
// texts of the original, so callers hold one LOADED and read it there.
void Load(const std::string& settingsFile, const char* credentials, LOADED* loaded) {
  loaded->result = LoadRelaySettings(settingsFile, true, credentials, &loaded->texts,
                                     &loaded->settings, &loaded->error, &loaded->notes);
}

// The search resumes at the start of the inserted path, not behind it, so dir must not itself
// contain $DIR or the loop would not end. With dir /tmp/a, "$DIR/x $DIR" becomes "/tmp/a/x
// /tmp/a".
std::string WithDir(std::string text, const std::string& dir) {
  for (size_t at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR", at))
    text.replace(at, 4, dir);
  return text;
}

TEST(RelayPassword, FromAPrivateFileOrTheSystemdCredential) {
  const std::string line = std::string(PASSWORD) + "\n";
  // The start shared by the refusals of modes 0644 and 0640; those rows append the mode and the
  // chmod advice.
  const std::string open = "proxy password file \"$DIR/password\" may be read or written by others";
  const std::string noPassword =
      "ProxyUser is set but there is no password for it: name a file only its owner may read "
      "(mode 0600) in ProxyPasswordFile, or hand zarnel-relay the systemd credential "
      "proxy-password (LoadCredential=)";
  // Order matters where two sources exist: the credential row puts "other" in the file and the
  // right password in creds, so taking the file first would show. The rows that read no password
  // name a file that does not exist, so an attempt to open it would turn into an error.
  const LOAD_CASE cases[] = {
      {"a file of mode 0600", std::string(LOGIN) + "ProxyPasswordFile=$DIR/password\n",
       {{"password", line, 0600}}, false, "", PASSWORD},
      {"a relative path is in the settings file's folder",
       std::string(LOGIN) + "ProxyPasswordFile=password\n", {{"password", line, 0600}}, false, "",
       PASSWORD},
      {"the first line only", std::string(LOGIN) + "ProxyPasswordFile=password\n",
       {{"password", line + "second\n", 0400}}, false, "", PASSWORD},
      {"the credential first",
       std::string(LOGIN) + "ProxyPasswordFile=password\n",
       {{"password", "other\n", 0600}, {"creds/proxy-password", line, 0400}}, true, "", PASSWORD},
      // systemd keeps its folder to the unit's user: the copy's mode is its own.
      {"the credential's mode is not judged", LOGIN, {{"creds/proxy-password", line, 0644}}, true,
       "", PASSWORD},
      {"no credential: the file", std::string(LOGIN) + "ProxyPasswordFile=password\n",
       {{"password", line, 0600}, {"creds/other", "x\n", 0600}}, true, "", PASSWORD},
      {"a file of mode 0644", std::string(LOGIN) + "ProxyPasswordFile=password\n",
       {{"password", line, 0644}}, false,
       open + " (mode 0644): it must be private to its owner (chmod 600 \"$DIR/password\")",
       nullptr},
      {"a file of mode 0640", std::string(LOGIN) + "ProxyPasswordFile=password\n",
       {{"password", line, 0640}}, false,
       open + " (mode 0640): it must be private to its owner (chmod 600 \"$DIR/password\")",
       nullptr},
      {"a missing file", std::string(LOGIN) + "ProxyPasswordFile=password\n", {}, false,
       "cannot read proxy password file \"$DIR/password\": 2 No such file or directory", nullptr},
      {"an empty file", std::string(LOGIN) + "ProxyPasswordFile=password\n",
       {{"password", "\n", 0600}}, false,
       "proxy password file \"$DIR/password\" is empty: its first line is the password", nullptr},
      {"a directory", std::string(LOGIN) + "ProxyPasswordFile=$DIR\n", {}, false,
       "cannot read proxy password file \"$DIR\": 21 Is a directory", nullptr},
      {"a credential that is a directory", LOGIN, {{"creds/proxy-password/x", "", 0600}}, true,
       "cannot read credential \"$DIR/creds/proxy-password\": 21 Is a directory", nullptr},
      {"a user without a password", LOGIN, {}, true, noPassword, nullptr},
      {"a password without a user",
       "UseProxy=1\nProxyType=3\nProxyHost=127.0.0.1\nProxyPort=1080\nProxyPasswordFile=password\n",
       {{"password", line, 0600}}, false, "A proxy password needs a Proxy User.", nullptr},
      {"a password of 256 bytes", std::string(LOGIN) + "ProxyPasswordFile=password\n",
       {{"password", std::string(256, 'p') + "\n", 0600}}, false,
       "The proxy password must be at most 255 bytes.", nullptr},
      {"HTTP sends it too",
       "UseProxy=1\nProxyType=0\nProxyHost=127.0.0.1\nProxyPort=3128\nProxyUser=alice\n"
       "ProxyPasswordFile=password\n",
       {{"password", line, 0600}}, false, "", PASSWORD},
      // SOCKS4 carries none, and without a proxy there is no login: nothing is read.
      {"SOCKS4 reads no password",
       "UseProxy=1\nProxyType=2\nProxyHost=127.0.0.1\nProxyPort=1080\nProxyUser=alice\n"
       "ProxyPasswordFile=missing\n",
       {}, false, "", nullptr},
      {"no proxy reads no password", "UseProxy=0\nProxyUser=alice\nProxyPasswordFile=missing\n",
       {}, false, "", nullptr},
  };
  for (const LOAD_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    // A new folder for each row, so a file left by one row cannot satisfy the next.
    TempDir dir;
    // Made for rows without credentials too. With credentials set and nothing in it, the row for a
    // user without a password meets an existing but empty folder.
    ASSERT_EQ(::mkdir(dir.File("creds").c_str(), 0700), 0);
    for (const SECRET& file : row.files) {
      const std::string path = dir.File(file.name);
      // For "creds/proxy-password/x" this is DIR/creds/proxy-password, so the mkdir below turns
      // the credential itself into a directory. For the other names the folder already exists, and
      // the failure of mkdir is ignored.
      const std::string folder = path.substr(0, path.rfind('/'));
      ::mkdir(folder.c_str(), 0700);
      WriteFile(path, file.bytes);
      // chmod sets the exact mode whatever the umask is, which matters for 0644 and 0640: a umask
      // that cut those bits would make the refusals vanish.
      ASSERT_EQ(::chmod(path.c_str(), file.mode), 0);
    }
    const std::string settingsFile = dir.File("zarnel.ini");
    // Written inside the same folder as the secrets, which is what lets
    // "ProxyPasswordFile=password" find its file by a relative path.
    WriteFile(settingsFile, "[Options]\nPortIn=9999\n" + WithDir(row.keys, dir.Path()));
    const std::string credentials = dir.File("creds");
    LOADED loaded;
    // A null pointer stands for a service started without a credentials folder.
    Load(settingsFile, row.credentials ? credentials.c_str() : nullptr, &loaded);
    // Compared in full, and for the rows that load as well, where the text must be empty.
    EXPECT_EQ(loaded.error, WithDir(row.error, dir.Path()));
    EXPECT_EQ(loaded.error.find(PASSWORD), std::string::npos);
    if (!row.error.empty()) {
      EXPECT_EQ(loaded.result, -1);
      // After a refusal the record is not looked at; only the error and the result count.
      continue;
    }
    ASSERT_EQ(loaded.result, 0);
    // These rows set no BindAddress and must give no warning. The test below sets it to 0 and
    // expects one.
    EXPECT_TRUE(loaded.notes.empty());
    if (row.password == nullptr) {
      // Null, not an empty string. For SOCKS4 this holds although ProxyUser is set.
      EXPECT_EQ(loaded.settings.proxyPassword, nullptr);
    } else {
      ASSERT_NE(loaded.settings.proxyPassword, nullptr);
      EXPECT_STREQ(loaded.settings.proxyPassword, row.password);
      EXPECT_STREQ(loaded.settings.proxyUser, "alice");
    }
  }
}

// Listening on every address with a login and no filter: the runner warns
// and starts.
TEST(RelayPassword, AnOpenDoorIsANoteNotARefusal) {
  TempDir dir;
  WriteFile(dir.File("password"), std::string(PASSWORD) + "\n");
  ASSERT_EQ(::chmod(dir.File("password").c_str(), 0600), 0);
  // LOGIN follows the two option lines in the same section. The password file is private, so the
  // only thing left to remark on is the open address.
  WriteFile(dir.File("zarnel.ini"), std::string("[Options]\nPortIn=9999\nBindAddress=0\n") +
                                        LOGIN + "ProxyPasswordFile=password\n");
  LOADED loaded;
  Load(dir.File("zarnel.ini"), nullptr, &loaded);
  ASSERT_EQ(loaded.result, 0) << loaded.error;
  // The size is asserted before notes[0] is read, and it also shows that the warning is given
  // once.
  ASSERT_EQ(loaded.notes.size(), 1u);
  // rfind with position 0 can match only at the start, so 0 means the note begins with this text;
  // what follows it is left open.
  EXPECT_EQ(loaded.notes[0].rfind("warning: Anyone who can reach port 9999 may use your proxy login", 0),
            0u)
      << loaded.notes[0];
  // The warning does not hold the login back: the record still carries the password.
  EXPECT_STREQ(loaded.settings.proxyPassword, PASSWORD);
}

}  // namespace
