/*
 * Checks when a start should warn that strangers could use the stored proxy login, and what the
 * warning says. Each case takes the settings from WithLogin(), which do call for a warning on an
 * open address, changes one aspect, and passes them with a bind address to OpenDoorWarning. The
 * result has to be true only if the address is reachable from outside, a proxy with a user name is
 * in use, and the filter admits every client the socket can take.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BindAddressList.h"
#include "NameResolve.h"
#include "OpenDoor.h"

namespace {

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. A text that
// does not parse is reported and leaves the test running.
Endpoint Address(const char* text) {
  Endpoint address{};
  EXPECT_TRUE(ParseAddress(text, &address)) << text;
  return address;
}

// A SOCKS5 proxy with a login, Port In 9999.
DIALOG_SETTINGS WithLogin() {
  // The filter stays at its default, which allows all. The proxy type counts as the dialog's list
  // does, from 0, so 3 is SOCKS5.
  DIALOG_SETTINGS s = DefaultSettings(1);
  s.useProxy = 1;
  s.proxyType = 3;
  s.proxyHost = "127.0.0.1";
  s.proxyPort = "1080";
  s.proxyUser = "alice";
  return s;
}

TEST(UiOpenDoor, WarnsOfALoginEveryoneMayReach) {
  const auto none = [](DIALOG_SETTINGS&) {};
  const struct {
    const char* name;
    const char* bind;
    std::function<void(DIALOG_SETTINGS&)> change;
    bool warned;
  } cases[] = {
      {"any IPv4 address, allow all", "0.0.0.0", none, true},
      {"any IPv6 address, allow all", "::", none, true},
      {"a LAN address, allow all", "192.168.1.20", none, true},
      {"a global IPv6 address, allow all", "2001:db8::5", none, true},
      {"loopback", "127.0.0.1", none, false},
      {"another loopback address", "127.0.0.2", none, false},
      {"IPv6 loopback", "::1", none, false},
      // What no list item stands for: the start fails at bind().
      {"no address", "255.255.255.255", none, false},
      {"blank lines are no entries", "0.0.0.0", [](DIALOG_SETTINGS& s) { s.filterText = " \r\n\r\n"; },
       true},
      {"allow all but some", "0.0.0.0", [](DIALOG_SETTINGS& s) { s.filterText = "10.0.0.0/8"; }, false},
      {"deny all but some", "0.0.0.0",
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; s.filterDenyAll = 1; s.filterText = "192.168.1.0/24"; },
       false},
      {"deny all, nobody listed", "0.0.0.0",
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; s.filterDenyAll = 1; }, false},
      {"deny all but every IPv4 client", "0.0.0.0",
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; s.filterText = "192.168.1.0/24\r\n0.0.0.0/0"; }, true},
      {"deny all but every IPv4 client, as a mapped entry", "::",
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; s.filterText = "::ffff:0.0.0.0/96"; }, true},
      {"deny all but every IPv6 client on ::", "::",
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; s.filterText = "::/0"; }, true},
      // An IPv4 socket takes no IPv6 client.
      {"deny all but every IPv6 client on 0.0.0.0", "0.0.0.0",
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; s.filterText = "::/0"; }, false},
      {"no user", "0.0.0.0", [](DIALOG_SETTINGS& s) { s.proxyUser.clear(); }, false},
      {"proxy off", "0.0.0.0", [](DIALOG_SETTINGS& s) { s.useProxy = 0; }, false},
      {"no proxy type", "0.0.0.0", [](DIALOG_SETTINGS& s) { s.proxyType = -1; }, false},
      {"SOCKS4 user", "0.0.0.0", [](DIALOG_SETTINGS& s) { s.proxyType = 2; }, true},
      {"HTTP proxy login", "0.0.0.0", [](DIALOG_SETTINGS& s) { s.proxyType = 0; }, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    DIALOG_SETTINGS settings = WithLogin();
    row.change(settings);
    // A known start value shows that the text is left alone when there is no warning.
    std::string text = "unchanged";
    const Endpoint bind = Address(row.bind);
    EXPECT_EQ(OpenDoorWarning(settings, bind, &text), row.warned);
    if (!row.warned) {
      EXPECT_EQ(text, "unchanged");
    }
  }
}

TEST(UiOpenDoor, TheWarningNamesThePortAndWhatToDo) {
  DIALOG_SETTINGS settings = WithLogin();
  // The blanks around the port must not reach the message.
  settings.portIn = " 8080 ";
  std::string text;
  ASSERT_TRUE(OpenDoorWarning(settings, Address("::"), &text));
  EXPECT_EQ(text,
            "Anyone who can reach port 8080 may use your proxy login: Zarnel listens on :: and "
            "its filter admits every client, and each of them reaches the proxy as you. Set a "
            "filter that admits only your own clients (Deny from all except these), or listen "
            "on 127.0.0.1.");
  // The user name must not appear in the message.
  EXPECT_EQ(text.find("alice"), std::string::npos);
}

}  // namespace
