/*
 * Checks how the window's settings travel to and from the [Options] section of an ini file.
 * Loading is compared field by field as a DIALOG_SETTINGS, saving as the exact text of the file.
 * Both directions run from tables whose rows start at DefaultSettings(1) and apply a small change,
 * and DEFAULT_FILE joins them: saving the defaults gives that text, and loading it changes
 * nothing. Further tests send one set of values through both directions, go past the size limits,
 * follow a long filter list into the relay's settings and check which directory the file is placed
 * in.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <string>

#include "ProfileFile.h"
#include "RelayMapping.h"
#include "SettingsFile.h"
#include "TempDir.h"

namespace {

// The exact text saved for DefaultSettings(1), in the order of the key table; BindAddress=1 comes
// from that argument. The filter text has no key of its own here: an empty one leaves just
// FilterTextN=0. The section line is 10 characters with its line end, which is why the save cases
// cut the keys out with substr(10).
const char* const DEFAULT_FILE =
    "[Options]\n"
    "PortIn=9999\n"
    "BindAddress=1\n"
    "PortOut=80\n"
    "AddressOut=127.0.0.1\n"
    "BufSize=48\n"
    "Timeout=5\n"
    "FilterAllowAll=1\n"
    "FilterDenyAll=0\n"
    "FilterTextN=0\n"
    "UseProxy=0\n"
    "ProxyType=0\n"
    "ProxyHost=\n"
    "ProxyPort=\n"
    "Protocol=0\n"
    "RunOnStartup=0\n"
    "MinimizeOnStartup=0\n"
    "MaxClients=50\n"
    "ProxyUser=\n";

TEST(UiSettingsFile, NoFileKeepsEveryDefault) {
  TempDir dir;
  DIALOG_SETTINGS settings = DefaultSettings(1);
  // A missing file is reported as ENOENT and leaves the caller's settings as they were, so a first
  // start runs on the defaults.
  EXPECT_EQ(LoadSettings(dir.File("zarnel.ini"), &settings), ENOENT);
  DIALOG_SETTINGS expected;
  expected.bindAddress = 1;
  EXPECT_EQ(settings, expected);
  // Literal values, because comparing two default objects would still pass if a default changed in
  // both.
  EXPECT_EQ(expected.portIn, "9999");
  EXPECT_EQ(expected.portOut, "80");
  EXPECT_EQ(expected.addressOut, "127.0.0.1");
  EXPECT_EQ(expected.bufSize, "48");
  EXPECT_EQ(expected.timeout, "5");
  EXPECT_EQ(expected.filterAllowAll, 1);
  EXPECT_EQ(expected.filterDenyAll, 0);
  EXPECT_EQ(expected.proxyType, 0);
  EXPECT_EQ(expected.protocol, 0);
  EXPECT_TRUE(expected.filterText.empty() && expected.proxyHost.empty() &&
              expected.proxyPort.empty() && expected.proxyUser.empty());
}

TEST(UiSettingsFile, KeyTableHasEveryKeyOnceInOrder) {
  const char* const names[] = {"PortIn",   "BindAddress",  "PortOut",        "AddressOut",
                               "BufSize",  "Timeout",      "FilterAllowAll", "FilterDenyAll",
                               "FilterText", "UseProxy",   "ProxyType",      "ProxyHost",
                               "ProxyPort", "Protocol",    "RunOnStartup",   "MinimizeOnStartup",
                               "MaxClients", "ProxyUser"};
  // Must stop the test on a mismatch: the loop below indexes names up to SETTING_KEY_COUNT and
  // would read past its end. FilterText counts as one entry here, although a file spreads it over
  // FilterText1, FilterText2 and so on plus FilterTextN.
  ASSERT_EQ(SETTING_KEY_COUNT, std::size(names));
  for (size_t i = 0; i < SETTING_KEY_COUNT; ++i) EXPECT_STREQ(SETTING_KEYS[i].name, names[i]);
}

// One file to load. The expected result is the state after before with change applied, so a row
// whose change is none demands that loading touches no field.
struct LOAD_CASE {
  const char* name;
  const char* file;                                  // content of zarnel.ini
  std::function<void(DIALOG_SETTINGS&)> before;      // the controls before loading
  std::function<void(DIALOG_SETTINGS&)> change;      // what loading changes
};

TEST(UiSettingsFile, LoadsByTheKeyRules) {
  auto none = [](DIALOG_SETTINGS&) {};
  const LOAD_CASE cases[] = {
      {"every key", DEFAULT_FILE, none, none},
      {"no section", "[Other]\nPortIn=1\n", none, none},
      {"missing FilterText2 skipped",
       "[Options]\nFilterTextN=3\nFilterText1=10.0.0.0/8\nFilterText3=1.2.3.4\n", none,
       [](DIALOG_SETTINGS& s) { s.filterText = "10.0.0.0/8\r\n1.2.3.4"; }},
      {"empty line keys skipped", "[Options]\nFilterTextN=3\nFilterText1=a\nFilterText2=\nFilterText3=c\n",
       none, [](DIALOG_SETTINGS& s) { s.filterText = "a\r\nc"; }},
      {"FilterTextN=0 empties the text", "[Options]\nFilterTextN=0\nFilterText1=a\n",
       [](DIALOG_SETTINGS& s) { s.filterText = "old"; },
       [](DIALOG_SETTINGS& s) { s.filterText.clear(); }},
      {"no FilterTextN keeps the text", "[Options]\nFilterText1=a\n",
       [](DIALOG_SETTINGS& s) { s.filterText = "old"; }, none},
      {"lines above the count ignored", "[Options]\nFilterTextN=2\nFilterText1=a\nFilterText2=b\nFilterText3=c\n",
       none, [](DIALOG_SETTINGS& s) { s.filterText = "a\r\nb"; }},
      {"both radio keys 0", "[Options]\nFilterAllowAll=0\nFilterDenyAll=0\n", none,
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; }},
      {"radio keys load independently", "[Options]\nFilterAllowAll=1\nFilterDenyAll=1\n", none,
       [](DIALOG_SETTINGS& s) { s.filterDenyAll = 1; }},
      {"check values other than 0 check", "[Options]\nUseProxy=7\nRunOnStartup=-1\n", none,
       [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.runOnStartup = 1; }},
      {"empty PortIn empties the field", "[Options]\nPortIn=\n", none,
       [](DIALOG_SETTINGS& s) { s.portIn.clear(); }},
      {"texts stored as typed", "[Options]\nPortOut=8o\nTimeout= 12 \nProxyHost=\"proxy.lan\"\n", none,
       [](DIALOG_SETTINGS& s) { s.portOut = "8o"; s.timeout = "12"; s.proxyHost = "proxy.lan"; }},
      {"indexes stored as they are", "[Options]\nProxyType=7\nBindAddress=-1\nProtocol=2\n", none,
       [](DIALOG_SETTINGS& s) { s.proxyType = 7; s.bindAddress = -1; s.protocol = 2; }},
      {"keys of other programs ignored", "[Options]\nColour=red\n[Other]\nPortIn=1\n", none, none},
      {"the proxy user", "[Options]\nProxyUser=alice@example.org\n", none,
       [](DIALOG_SETTINGS& s) { s.proxyUser = "alice@example.org"; }},
      // Files written before the login was a setting: no user, no login.
      {"no ProxyUser keeps the empty user", "[Options]\nUseProxy=1\nProxyType=3\n", none,
       [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 3; }},
      {"the runner's password file is no field of the window",
       "[Options]\nProxyPasswordFile=/etc/zarnel/proxy-password\n", none, none},
  };
  TempDir dir;
  std::string file = dir.File("zarnel.ini");
  for (const LOAD_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFile(file, row.file);
    DIALOG_SETTINGS settings = DefaultSettings(1);
    row.before(settings);
    // Copied after before has run, so that a value set there, such as the filter text "old", is
    // expected to survive unless change says otherwise.
    DIALOG_SETTINGS expected = settings;
    row.change(expected);
    // Success in each row, even for a file with no [Options] section; only the fields tell that
    // nothing was taken from it.
    EXPECT_EQ(LoadSettings(file, &settings), 0);
    EXPECT_EQ(settings, expected);
  }
}

// One save: the file as it stood, the change made to the defaults, and the whole text expected
// afterwards.
struct SAVE_CASE {
  const char* name;
  const char* before;  // null: no file
  std::function<void(DIALOG_SETTINGS&)> change;
  std::string after;
};

TEST(UiSettingsFile, SavesEveryKeyInTableOrder) {
  // DEFAULT_FILE with the first occurrence of from replaced by to. The text in from must occur
  // there: otherwise find gives npos and replace throws std::out_of_range.
  auto defaultsWith = [](const char* from, const char* to) {
    std::string text = DEFAULT_FILE;
    return text.replace(text.find(from), std::strlen(from), to);
  };
  // A key already in the section is rewritten where it stands, and missing ones follow at the
  // section's end in table order, ahead of the blank line before the next section. CR LF, LF and a
  // lone CR all end a filter line, and empty lines are dropped before numbering, so
  // "a\rb\r\r\nc\r" gives FilterText1 to FilterText3. When five lines shrink to two, the old
  // FilterText3 to FilterText5 stay, but FilterTextN=2 keeps a later load from reading them.
  const SAVE_CASE cases[] = {
      {"no file", nullptr, [](DIALOG_SETTINGS&) {}, DEFAULT_FILE},
      {"three lines with an empty one", nullptr,
       [](DIALOG_SETTINGS& s) { s.filterText = "10.0.0.0/8\r\n\r\n192.168.1.0/24\r\n"; },
       defaultsWith("FilterTextN=0\n",
                    "FilterText1=10.0.0.0/8\nFilterText2=192.168.1.0/24\nFilterTextN=2\n")},
      {"LF line ends and blank ends", nullptr, [](DIALOG_SETTINGS& s) { s.filterText = "\na\n\nb"; },
       defaultsWith("FilterTextN=0\n", "FilterText1=a\nFilterText2=b\nFilterTextN=2\n")},
      {"lone CR line ends", nullptr, [](DIALOG_SETTINGS& s) { s.filterText = "a\rb\r\r\nc\r"; },
       defaultsWith("FilterTextN=0\n",
                    "FilterText1=a\nFilterText2=b\nFilterText3=c\nFilterTextN=3\n")},
      {"a shrinking list keeps the old keys",
       "[Options]\nFilterText1=1\nFilterText2=2\nFilterText3=3\nFilterText4=4\nFilterText5=5\nFilterTextN=5\n",
       [](DIALOG_SETTINGS& s) { s.filterText = "x\r\ny"; },
       "[Options]\nFilterText1=x\nFilterText2=y\nFilterText3=3\nFilterText4=4\nFilterText5=5\n"
       "FilterTextN=2\nPortIn=9999\nBindAddress=1\nPortOut=80\nAddressOut=127.0.0.1\nBufSize=48\n"
       "Timeout=5\nFilterAllowAll=1\nFilterDenyAll=0\nUseProxy=0\nProxyType=0\nProxyHost=\n"
       "ProxyPort=\nProtocol=0\nRunOnStartup=0\nMinimizeOnStartup=0\nMaxClients=50\nProxyUser=\n"},
      {"no selection saved as -1", nullptr, [](DIALOG_SETTINGS& s) { s.bindAddress = -1; },
       defaultsWith("BindAddress=1", "BindAddress=-1")},
      {"other sections and comments kept",
       "; written by hand\n[Window]\nX=10\n\n[Options]\n# ours\nColour=red\n\n[Tail]\nY=1\n",
       [](DIALOG_SETTINGS&) {},
       "; written by hand\n[Window]\nX=10\n\n[Options]\n# ours\nColour=red\n" +
           std::string(DEFAULT_FILE).substr(10) + "\n[Tail]\nY=1\n"},
      // The window neither shows nor writes it; zarnel-relay needs it kept.
      {"the runner's password file kept", "[Options]\nProxyPasswordFile=proxy-password\n",
       [](DIALOG_SETTINGS& s) { s.proxyUser = "alice"; },
       "[Options]\nProxyPasswordFile=proxy-password\n" +
           defaultsWith("ProxyUser=\n", "ProxyUser=alice\n").substr(10)},
  };
  TempDir dir;
  for (const SAVE_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    // A file for each row, named after it, so that a row with a null before really starts with no
    // file and not with the result of the previous row.
    std::string file = dir.File(std::string(row.name) + ".ini");
    if (row.before != nullptr) WriteFile(file, row.before);
    DIALOG_SETTINGS settings = DefaultSettings(1);
    row.change(settings);
    EXPECT_EQ(SaveSettings(file, settings), 0);
    EXPECT_EQ(ReadFile(file), row.after);
  }
}

TEST(UiSettingsFile, SavedSettingsLoadBack) {
  // Includes values no relay could run with, such as port 70000 and a buffer size of abc: saving
  // does not judge them, and they have to come back as typed. The empty portOut must load as
  // empty, not fall back to 80.
  DIALOG_SETTINGS changed;
  changed.portIn = "70000";
  changed.bindAddress = 3;
  changed.portOut = "";
  changed.addressOut = "example.org";
  changed.bufSize = "abc";
  changed.timeout = "0";
  changed.filterAllowAll = 0;
  changed.filterDenyAll = 1;
  changed.filterText = "10.0.0.0/8\r\n192.168.0.0/16";
  changed.useProxy = 1;
  changed.proxyType = 3;
  changed.proxyHost = "socks.lan";
  changed.proxyPort = "1080";
  changed.protocol = 2;
  changed.runOnStartup = 1;
  changed.minimizeOnStartup = 1;
  changed.proxyUser = "alice";
  TempDir dir;
  std::string file = dir.File("zarnel.ini");
  ASSERT_EQ(SaveSettings(file, changed), 0);
  // Starts from other values than those saved, bind address 0 against 3 for one, so a changed
  // field that loading skipped would show as a difference.
  DIALOG_SETTINGS loaded = DefaultSettings(0);
  ASSERT_EQ(LoadSettings(file, &loaded), 0);
  EXPECT_EQ(loaded, changed);
}

// A file that does not load whole must not be replaced by our keys alone.
TEST(UiSettingsFile, UnreadableFileIsNotReplaced) {
  TempDir dir;
  std::string file = dir.File("zarnel.ini");
  WriteFile(file, "[Options]\nPortIn=1\n");
  // Growing the file with truncate fills it with zero bytes up to one byte over the limit, keeping
  // the valid keys at its start.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(PROFILE_MAX_FILE_BYTES) + 1), 0);
  DIALOG_SETTINGS settings = DefaultSettings(1);
  EXPECT_EQ(LoadSettings(file, &settings), EFBIG);
  // PortIn=1 stands within the first bytes, yet it must not be taken over: a refused file changes
  // no field at all.
  EXPECT_EQ(settings, DefaultSettings(1));
  EXPECT_EQ(SaveSettings(file, settings), EFBIG);
  // The first 19 characters are the two lines written above, 10 for the section and 9 for
  // PortIn=1.
  EXPECT_EQ(ReadFile(file).substr(0, 19), "[Options]\nPortIn=1\n");
}

TEST(UiSettingsFile, OversizedOneLineValuesAreCutButFilterLinesAreNot) {
  TempDir dir;
  std::string file = dir.File("zarnel.ini");
  std::string longText(SETTINGS_TEXT_MAX + 100, 'a');
  // The count is the largest 32-bit signed integer while just two lines exist, so a load that
  // tried each index up to it would take far too long.
  WriteFile(file, "[Options]\nAddressOut=" + longText + "\nFilterTextN=2147483647\nFilterText1=" +
                      longText + "\nFilterText2=b\n");
  DIALOG_SETTINGS settings = DefaultSettings(1);
  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(LoadSettings(file, &settings), 0);
  // A generous bound: it is there to catch work that grows with the claimed count, not to measure
  // speed.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_EQ(settings.addressOut, longText.substr(0, SETTINGS_TEXT_MAX));
  // A cut list would be another filter: every line comes back whole.
  EXPECT_EQ(settings.filterText, longText + "\r\nb");
}

TEST(UiSettingsFile, LongFilterListRoundTripsWhole) {
  std::string list;
  for (int i = 0; i < 399; ++i)
    list += "10." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ".0/24\r\n";
  list += "127.0.0.9/32";
  ASSERT_GT(list.size(), 4096u);
  DIALOG_SETTINGS saved = DefaultSettings(1);
  saved.filterText = list;
  TempDir dir;
  std::string file = dir.File("zarnel.ini");
  ASSERT_EQ(SaveSettings(file, saved), 0);
  // The last line and the count together show that none of the 400 was dropped on the way to the
  // file.
  EXPECT_NE(ReadFile(file).find("FilterText400=127.0.0.9/32\nFilterTextN=400\n"),
            std::string::npos);
  DIALOG_SETTINGS loaded = DefaultSettings(1);
  ASSERT_EQ(LoadSettings(file, &loaded), 0);
  EXPECT_EQ(loaded.filterText, list);
  RELAY_TEXTS texts;
  RELAY_SETTINGS relay{};
  // The loaded list must also pass the conversion made for a start and reach the relay's settings
  // uncut.
  ASSERT_EQ(MakeRelaySettings(loaded, EndpointIPv4(0, 0), &texts, &relay), START_OK);
  EXPECT_EQ(std::string(relay.filterText), list);
}

TEST(UiSettingsFile, FileBesideTheExecutableWhenWritable) {
  TempDir dir;
  // Only the chosen path is compared. The first directory wins if it can be written to; a missing
  // or empty one gives way to the second, which is taken as it is, without having to exist.
  EXPECT_EQ(ChooseSettingsFile(dir.Path(), "/fallback"), dir.Path() + "/zarnel.ini");
  EXPECT_EQ(ChooseSettingsFile(dir.Path() + "/missing", "/home/u/.config/zarnel"),
            "/home/u/.config/zarnel/zarnel.ini");
  // A slash at the end of the directory is not doubled in the result.
  EXPECT_EQ(ChooseSettingsFile("", dir.Path() + "/"), dir.Path() + "/zarnel.ini");
}

}  // namespace
