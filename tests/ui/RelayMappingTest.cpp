/*
 * Tests how the texts and list choices of DIALOG_SETTINGS become a RELAY_SETTINGS record, and
 * which values are refused with which code and message. Most tests are tables: a row alters a
 * fresh DefaultSettings(1), MakeRelaySettings maps it, and the returned code, the message or the
 * record is compared with the row. The proxy password takes a second step, AttachProxyPassword,
 * which works on the texts and record that a successful MakeRelaySettings has filled. RELAY_TEXTS
 * stands beside each record because the record's password points into it. The tests share no
 * variables, but one lowers the descriptor limit of the whole process and has to put it back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <string>

#include "NameResolve.h"
#include "RelayMapping.h"

namespace {

// Blanks around the number are dropped, a sign is accepted and leading zeros stay decimal, so
// "007" is 7. Text that is not one whole number gives 0, and so does a number beyond 32 signed
// bits: 2147483648 becomes 0 and does not wrap to INT32_MIN.
TEST(UiRelayMapping, DialogIntegerTakesWholeSignedNumbersOnly) {
  const struct {
    const char* text;
    // A result of 0 cannot be told from a typed "0". The number fields tested further down have
    // ranges that begin at 1, so both end in the same refusal there.
    int expected;
  } cases[] = {
      {"70000", 70000},  {"abc", 0},           {"", 0},
      {" 12 ", 12},      {"-1", -1},           {"+5", 5},
      {"12abc", 0},      {"1 2", 0},           {"-", 0},
      {"007", 7},        {"2147483647", INT32_MAX}, {"2147483648", 0},
      {"-2147483648", INT32_MIN}, {"-2147483649", 0}, {"99999999999999999999", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DialogInteger(row.text), row.expected);
  }
}

// What the engine is given, with the texts as strings.
struct STARTED {
  Endpoint bindAddress = EndpointIPv4(0, 0);
  uint16_t portIn = 9999;
  std::string addressOut = "127.0.0.1";
  uint16_t portOut = 80;
  int32_t protocol = PROTOCOL_HTTP;
  int32_t proxyType = PROXY_NONE;
  std::string proxyHost;
  uint16_t proxyPort = 0;
  uint32_t bufSizeKB = 48;
  // The window takes seconds and the record holds milliseconds, so 5000 stands for 5 seconds.
  uint32_t timeoutMs = 5000;
  int32_t filterMode = FILTER_ALLOW_EXCEPT;
  std::string filterText;
  int32_t maxClients = 50;
  std::string proxyUser;
  // Reduced to whether a pointer is set. MakeRelaySettings alone leaves it null, so no row of the
  // mapping table turns this to true.
  bool password = false;  // the password is attached apart

  // Compares member by member, so a field added to this struct is checked without further code,
  // provided FromRecord fills it as well.
  bool operator==(const STARTED&) const = default;
};

// The values are matched to STARTED by position, so both lists must keep the same order; swapping
// two neighbours of the same type would still compile. The braces also reject a narrowing
// conversion, so a record field that grows wider than its partner here stops the build.
STARTED FromRecord(const RELAY_SETTINGS& r) {
  return {r.bindAddress, r.portIn,     r.addressOut, r.portOut,   r.protocol,   r.proxyType,
          r.proxyHost,   r.proxyPort,  r.bufSizeKB,  r.timeoutMs, r.filterMode, r.filterText,
          r.maxClients,  r.proxyUser,  r.proxyPassword != nullptr};
}

// A row holds two edits that belong together: one to the window's settings, one to the expected
// record. Both begin from defaults, so an empty second lambda claims that the first edit has no
// effect on the record.
struct MAPPING_CASE {
  const char* name;
  std::function<void(DIALOG_SETTINGS&)> settings;
  std::function<void(STARTED&)> started;
};

// Covers accepted settings. The whole record is compared for each row, so an edit that leaks into
// a field it should not touch fails as well.
TEST(UiRelayMapping, MapsEveryFieldAsTheWindowDoes) {
  // 255 bytes is the longest host name accepted; the refusal table tries 256.
  const std::string longestHost(255, 'h');
  std::string longFilter;
  // Builds 399 lines of the form 10.1.N.0/24. The remainder keeps N at 0 to 249, a valid octet, so
  // from the 251st line on the entries repeat, which is accepted.
  for (int i = 0; i < 399; ++i) longFilter += "10.1." + std::to_string(i % 250) + ".0/24\r\n";
  // The 400th line differs from the others and has no line end. The text comes to 5777 bytes, and
  // a copy cut short anywhere would lose this tail and fail the comparison.
  longFilter += "127.0.0.9/32";
  // List positions used by the rows: proxy 0 HTTP, 1 HTTPS, 2 SOCKS4, 3 SOCKS5; protocol 0 HTTP, 1
  // SMTP, 2 POP3, 3 TCP. Positions outside the lists are still accepted: proxy type 7 gives
  // PROXY_NONE even with the proxy switched on, and protocol 4 gives -1. The filter mode follows
  // filterAllowAll, so with both flags at 0 the result is deny.
  const MAPPING_CASE cases[] = {
      {"defaults", [](DIALOG_SETTINGS&) {}, [](STARTED&) {}},
      // Ports beyond 16 bits and no numbers are refused now (the refusal table).
      {"ports at the ends of their range", [](DIALOG_SETTINGS& s) { s.portIn = "65535"; s.portOut = " 1 "; },
       [](STARTED& r) { r.portIn = 65535; r.portOut = 1; }},
      {"timeout in milliseconds", [](DIALOG_SETTINGS& s) { s.timeout = "1"; s.bufSize = "1"; },
       [](STARTED& r) { r.timeoutMs = 1000; r.bufSizeKB = 1; }},
      {"largest timeout and buffer", [](DIALOG_SETTINGS& s) { s.timeout = " 86400 "; s.bufSize = "1024"; },
       [](STARTED& r) { r.timeoutMs = 86400000; r.bufSizeKB = 1024; }},
      {"destination name of 255 bytes", [&](DIALOG_SETTINGS& s) { s.addressOut = longestHost; },
       [&](STARTED& r) { r.addressOut = longestHost; }},
      {"destination name", [](DIALOG_SETTINGS& s) { s.addressOut = "host.example"; },
       [](STARTED& r) { r.addressOut = "host.example"; }},
      {"long filter whole", [&](DIALOG_SETTINGS& s) { s.filterText = longFilter; },
       [&](STARTED& r) { r.filterText = longFilter; }},
      {"filter with mixed line ends and blanks",
       [](DIALOG_SETTINGS& s) { s.filterText = " 10.0.0.0/8\t\r\n\r\n0.0.0.0/0\r127.0.0.1\n"; },
       [](STARTED& r) { r.filterText = " 10.0.0.0/8\t\r\n\r\n0.0.0.0/0\r127.0.0.1\n"; }},
      {"deny mode when allow is not checked",
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; s.filterDenyAll = 0; },
       [](STARTED& r) { r.filterMode = FILTER_DENY_EXCEPT; }},
      {"proxy fields ignored without proxy",
       [](DIALOG_SETTINGS& s) { s.proxyType = 3; s.proxyHost = "p"; s.proxyPort = "8"; s.protocol = 1; },
       [](STARTED& r) { r.protocol = PROTOCOL_SMTP; }},
      {"HTTP proxy", [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyHost = "p"; s.proxyPort = "3128"; },
       [](STARTED& r) { r.proxyType = PROXY_HTTP; r.proxyHost = "p"; r.proxyPort = 3128; }},
      {"HTTPS proxy with POP3",
       [&](DIALOG_SETTINGS& s) {
         // The 255-byte limit holds for the proxy host as for the destination, and unlike the HTTP
         // proxy this type accepts a protocol other than HTTP.
         s.useProxy = 1; s.proxyType = 1; s.protocol = 2; s.proxyHost = longestHost; s.proxyPort = "8080";
       },
       [&](STARTED& r) {
         r.proxyType = PROXY_HTTPS; r.protocol = PROTOCOL_POP3; r.proxyHost = longestHost; r.proxyPort = 8080;
       }},
      {"SOCKS4 proxy",
       [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 2; s.proxyHost = "10.0.0.1"; s.proxyPort = "1080"; },
       [](STARTED& r) { r.proxyType = PROXY_SOCKS4; r.proxyHost = "10.0.0.1"; r.proxyPort = 1080; }},
      {"SOCKS5 proxy with SMTP",
       [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 3; s.protocol = 1; s.proxyHost = "s"; s.proxyPort = "1080"; },
       [](STARTED& r) { r.proxyType = PROXY_SOCKS5; r.protocol = PROTOCOL_SMTP; r.proxyHost = "s"; r.proxyPort = 1080; }},
      {"proxy type without selection", [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 7; },
       [](STARTED& r) { r.proxyType = PROXY_NONE; }},
      {"TCP through SOCKS5",
       [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 3; s.protocol = 3; s.proxyHost = "s"; s.proxyPort = "1080"; },
       [](STARTED& r) { r.proxyType = PROXY_SOCKS5; r.protocol = PROTOCOL_TCP; r.proxyHost = "s"; r.proxyPort = 1080; }},
      {"protocol without selection", [](DIALOG_SETTINGS& s) { s.protocol = 4; },
       [](STARTED& r) { r.protocol = -1; }},
      {"max clients", [](DIALOG_SETTINGS& s) { s.maxClients = " 2000 "; },
       [](STARTED& r) { r.maxClients = 2000; }},
      {"proxy user as written",
       [](DIALOG_SETTINGS& s) {
         // The blanks in the user name must survive at both ends and in the middle, whereas the
         // number fields drop the blanks around them.
         s.useProxy = 1; s.proxyType = 3; s.proxyHost = "s"; s.proxyPort = "1080"; s.proxyUser = " al ice ";
       },
       [](STARTED& r) { r.proxyType = PROXY_SOCKS5; r.proxyHost = "s"; r.proxyPort = 1080; r.proxyUser = " al ice "; }},
      {"proxy user ignored without proxy", [](DIALOG_SETTINGS& s) { s.proxyType = 3; s.proxyUser = "alice"; },
       [](STARTED&) {}},
  };
  for (const MAPPING_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    // Settings, texts and record are made anew for each row, so no row depends on the ones before
    // it.
    DIALOG_SETTINGS settings = DefaultSettings(1);
    row.settings(settings);
    STARTED expected;
    row.started(expected);
    RELAY_TEXTS texts;
    RELAY_SETTINGS relay{};
    // A refusal would leave nothing worth comparing, so this ends the test at once; rows after the
    // failing one are then not run.
    ASSERT_EQ(MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay), START_OK);
    EXPECT_EQ(FromRecord(relay), expected);
  }
}

TEST(UiRelayMapping, BindAddressPassesThrough) {
  RELAY_TEXTS texts;
  RELAY_SETTINGS relay{};
  ASSERT_EQ(MakeRelaySettings(DefaultSettings(1), EndpointIPv4(0xFFFFFFFFu, 0), &texts, &relay), START_OK);
  EXPECT_EQ(relay.bindAddress, EndpointIPv4(0xFFFFFFFFu, 0));
  // Uses the texts and record of the first call again: a new mapping has to overwrite the old
  // address.
  ASSERT_EQ(MakeRelaySettings(DefaultSettings(1), EndpointIPv4(HostToNetwork32(0x7F000001u), 0), &texts, &relay),
            START_OK);
  EXPECT_EQ(relay.bindAddress, EndpointIPv4(HostToNetwork32(0x7F000001u), 0));
}

// An HTTP proxy (type 0) is accepted with protocol 0 alone; even a missing selection, -1, is
// refused. The HTTPS and SOCKS rows show that the rule does not spread to the other proxy types.
TEST(UiRelayMapping, HttpProxyRefusesOtherProtocols) {
  const struct {
    int proxyType;
    int protocol;
    int expected;
  } cases[] = {
      {0, 0, START_OK},
      {0, 1, START_HTTP_PROXY_PROTOCOL},
      {0, 2, START_HTTP_PROXY_PROTOCOL},
      {0, 3, START_HTTP_PROXY_PROTOCOL},
      {0, -1, START_HTTP_PROXY_PROTOCOL},
      {1, 2, START_OK},
      {1, 3, START_OK},
      {2, 2, START_OK},
      {3, 1, START_OK},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "proxy " << row.proxyType << " protocol " << row.protocol);
    DIALOG_SETTINGS settings = DefaultSettings(1);
    settings.useProxy = 1;
    settings.proxyType = row.proxyType;
    settings.protocol = row.protocol;
    // Host and port are valid so that the protocol is the one thing left to refuse.
    settings.proxyHost = "127.0.0.1";
    settings.proxyPort = "3128";
    RELAY_TEXTS texts;
    RELAY_SETTINGS relay{};
    std::string message;
    EXPECT_EQ(MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay, &message), row.expected);
    if (row.expected != START_OK) {
      EXPECT_EQ(message, START_HTTP_PROXY_MESSAGE);
    }
  }
  // The table compares the message with the constant itself and would accept any wording. These
  // two lines pin the words the user reads.
  EXPECT_STREQ(START_HTTP_PROXY_MESSAGE, "Only HTTP protocol allowed with HTTP proxy.");
  EXPECT_STREQ(START_CAPTION, "Start");
}

// The messages are spelled out here instead of being taken from the mapping's own code, so a
// change of wording or of a limit named in them shows up as a failing test.
constexpr const char* ADDRESS_OUT_MESSAGE =
    "Address Out must be an IPv4 or IPv6 address or a host name of at most 255 characters without blanks.";
constexpr const char* PROXY_HOST_MESSAGE =
    "Proxy Host must be an IPv4 or IPv6 address or a host name of at most 255 characters without blanks.";
constexpr const char* SOCKS4_IPV6_MESSAGE =
    "SOCKS4 cannot carry an IPv6 Address Out: use SOCKS5, or an IPv4 address or a host name.";
constexpr const char* BUFFER_MESSAGE = "Buffer Size must be 1 to 1024 KB.";
constexpr const char* TIMEOUT_MESSAGE = "Timeout must be 1 to 86400 seconds.";
constexpr const char* PROXY_PORT_MESSAGE = "Proxy Port must be 1 to 65535.";
constexpr const char* PORT_IN_MESSAGE = "Port In must be 1 to 65535.";
constexpr const char* PORT_OUT_MESSAGE = "Port Out must be 1 to 65535.";
constexpr const char* MAX_CLIENTS_MESSAGE = "Max Clients must be 1 to 100000.";
// Counted in bytes, not characters: a UTF-8 letter such as \xc3\xbc uses two of the 255.
constexpr const char* PROXY_USER_LENGTH_MESSAGE = "Proxy User must be at most 255 bytes.";
// The receiver splits the login at the first colon. User "a:b" with password "c" would travel as
// a:b:c and be read as user "a" with password "b:c". SOCKS sends no such joined text, so the colon
// is accepted there.
constexpr const char* PROXY_USER_COLON_MESSAGE =
    "Proxy User cannot hold a ':' with an HTTP or HTTPS proxy: the login is sent as user:password.";

// A row makes one edit to the settings and names the outcome. The message is compared for refused
// rows, while an accepted row must leave the caller's message alone.
struct REFUSAL_CASE {
  const char* name;
  std::function<void(DIALOG_SETTINGS&)> settings;
  int code;
  std::string message;  // empty: accepted
};

// Gives a row a complete, valid proxy to spoil in one place. It has to be called first in a
// lambda, because it would overwrite a type, host or port set before it. Rows for other proxy
// types call it too and then change proxyType.
void UseSocks5(DIALOG_SETTINGS& s) {
  s.useProxy = 1;
  s.proxyType = 3;
  s.proxyHost = "127.0.0.1";
  s.proxyPort = "1080";
}

// Ranges are tried on both sides of their ends, for example 86400 and 86401. The timeout
// 4294967297 is 2^32 + 1: cut to 32 bits it would be 1, a valid value, so its refusal shows that
// the number is not cut.
TEST(UiRelayMapping, ValuesOutsideTheirRangeAreRefusedWithTheirMessage) {
  const REFUSAL_CASE cases[] = {
      {"timeout 1", [](DIALOG_SETTINGS& s) { s.timeout = "1"; }, START_OK, ""},
      {"timeout 86400", [](DIALOG_SETTINGS& s) { s.timeout = "86400"; }, START_OK, ""},
      {"timeout 0", [](DIALOG_SETTINGS& s) { s.timeout = "0"; }, START_TIMEOUT, TIMEOUT_MESSAGE},
      {"timeout 86401", [](DIALOG_SETTINGS& s) { s.timeout = "86401"; }, START_TIMEOUT, TIMEOUT_MESSAGE},
      {"timeout -1", [](DIALOG_SETTINGS& s) { s.timeout = "-1"; }, START_TIMEOUT, TIMEOUT_MESSAGE},
      {"timeout no number", [](DIALOG_SETTINGS& s) { s.timeout = "5s"; }, START_TIMEOUT, TIMEOUT_MESSAGE},
      {"timeout beyond 32 bits", [](DIALOG_SETTINGS& s) { s.timeout = "4294967297"; }, START_TIMEOUT,
       TIMEOUT_MESSAGE},
      {"buffer 1", [](DIALOG_SETTINGS& s) { s.bufSize = "1"; }, START_OK, ""},
      {"buffer 1024", [](DIALOG_SETTINGS& s) { s.bufSize = "1024"; }, START_OK, ""},
      {"buffer 0", [](DIALOG_SETTINGS& s) { s.bufSize = "0"; }, START_BUFFER_SIZE, BUFFER_MESSAGE},
      {"buffer 1025", [](DIALOG_SETTINGS& s) { s.bufSize = "1025"; }, START_BUFFER_SIZE, BUFFER_MESSAGE},
      {"buffer -5", [](DIALOG_SETTINGS& s) { s.bufSize = "-5"; }, START_BUFFER_SIZE, BUFFER_MESSAGE},
      {"buffer empty", [](DIALOG_SETTINGS& s) { s.bufSize = ""; }, START_BUFFER_SIZE, BUFFER_MESSAGE},
      {"address 127.0.0.1", [](DIALOG_SETTINGS& s) { s.addressOut = "127.0.0.1"; }, START_OK, ""},
      {"address host.example", [](DIALOG_SETTINGS& s) { s.addressOut = "host.example"; }, START_OK, ""},
      {"address of 255 bytes", [](DIALOG_SETTINGS& s) { s.addressOut = std::string(255, 'a'); },
       START_OK, ""},
      {"address empty", [](DIALOG_SETTINGS& s) { s.addressOut = ""; }, START_ADDRESS_OUT,
       ADDRESS_OUT_MESSAGE},
      {"address with a blank", [](DIALOG_SETTINGS& s) { s.addressOut = "a b"; }, START_ADDRESS_OUT,
       ADDRESS_OUT_MESSAGE},
      {"address with a tab", [](DIALOG_SETTINGS& s) { s.addressOut = "127.0.0.1\t"; },
       START_ADDRESS_OUT, ADDRESS_OUT_MESSAGE},
      {"address of 256 bytes", [](DIALOG_SETTINGS& s) { s.addressOut = std::string(256, 'a'); },
       START_ADDRESS_OUT, ADDRESS_OUT_MESSAGE},
      // Four numbers are an address, never a name to look up at each client.
      {"address 255.255.255.255", [](DIALOG_SETTINGS& s) { s.addressOut = "255.255.255.255"; },
       START_OK, ""},
      {"address 999.1.1.1", [](DIALOG_SETTINGS& s) { s.addressOut = "999.1.1.1"; },
       START_ADDRESS_OUT, ADDRESS_OUT_MESSAGE},
      {"address 1.2.3.256", [](DIALOG_SETTINGS& s) { s.addressOut = "1.2.3.256"; },
       START_ADDRESS_OUT, ADDRESS_OUT_MESSAGE},
      {"address 1.2.3.99999999999", [](DIALOG_SETTINGS& s) { s.addressOut = "1.2.3.99999999999"; },
       START_ADDRESS_OUT, ADDRESS_OUT_MESSAGE},
      {"address 999.example", [](DIALOG_SETTINGS& s) { s.addressOut = "999.example"; }, START_OK,
       ""},
      {"proxy host and port in use", UseSocks5, START_OK, ""},
      {"SOCKS4 to an IPv4 address",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.addressOut = "10.0.0.5"; }, START_OK, ""},
      {"SOCKS4 to a name", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.addressOut = "h.example"; },
       START_OK, ""},
      {"SOCKS4 to an IPv4 address in IPv6 form",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.addressOut = "::ffff:10.0.0.5"; }, START_OK, ""},
      {"SOCKS4 to an IPv6 address",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.addressOut = "2001:db8::1"; },
       START_SOCKS4_IPV6, SOCKS4_IPV6_MESSAGE},
      {"SOCKS4 to a bracketed IPv6 address",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.addressOut = "[::1]"; },
       START_SOCKS4_IPV6, SOCKS4_IPV6_MESSAGE},
      {"SOCKS4 to a malformed IPv6 address: the address is what is wrong",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.addressOut = "1::2::3"; },
       START_ADDRESS_OUT, ADDRESS_OUT_MESSAGE},
      {"SOCKS4 with the proxy off", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.useProxy = 0;
                                                            // The same kind of address is refused for SOCKS4 in
                                                            // the rows above; here the proxy is switched off, so
                                                            // the leftover proxy type must not count.
                                                            s.addressOut = "::1"; },
       START_OK, ""},
      {"SOCKS4 through an IPv6 proxy",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.proxyHost = "::1"; }, START_OK, ""},
      {"proxy host of 255 bytes",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyHost = std::string(255, 'p'); }, START_OK, ""},
      {"proxy host empty", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyHost = ""; },
       START_PROXY_HOST, PROXY_HOST_MESSAGE},
      {"proxy host with a blank", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyHost = "p q"; },
       START_PROXY_HOST, PROXY_HOST_MESSAGE},
      {"proxy host of 256 bytes",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyHost = std::string(256, 'p'); },
       START_PROXY_HOST, PROXY_HOST_MESSAGE},
      {"proxy host 127.0.0.300", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyHost = "127.0.0.300"; },
       START_PROXY_HOST, PROXY_HOST_MESSAGE},
      {"proxy port empty", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyPort = ""; },
       START_PROXY_PORT, PROXY_PORT_MESSAGE},
      {"proxy port 0", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyPort = "0"; },
       START_PROXY_PORT, PROXY_PORT_MESSAGE},
      {"proxy port 65536 maps to 0", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyPort = "65536"; },
       START_PROXY_PORT, PROXY_PORT_MESSAGE},
      {"proxy port 65535", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyPort = "65535"; },
       START_OK, ""},
      // Fault: a port beyond 16 bits was cut, and 75537 listened on 10001.
      {"proxy port 75537 is no other port", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyPort = "75537"; },
       START_PROXY_PORT, PROXY_PORT_MESSAGE},
      {"port in no number", [](DIALOG_SETTINGS& s) { s.portIn = "abc"; }, START_PORT_IN, PORT_IN_MESSAGE},
      {"port in 75537", [](DIALOG_SETTINGS& s) { s.portIn = "75537"; }, START_PORT_IN, PORT_IN_MESSAGE},
      {"port in 0", [](DIALOG_SETTINGS& s) { s.portIn = "0"; }, START_PORT_IN, PORT_IN_MESSAGE},
      {"port in -1", [](DIALOG_SETTINGS& s) { s.portIn = "-1"; }, START_PORT_IN, PORT_IN_MESSAGE},
      {"port out 1", [](DIALOG_SETTINGS& s) { s.portOut = "1"; }, START_OK, ""},
      {"port out 65536", [](DIALOG_SETTINGS& s) { s.portOut = "65536"; }, START_PORT_OUT, PORT_OUT_MESSAGE},
      {"port out empty", [](DIALOG_SETTINGS& s) { s.portOut = ""; }, START_PORT_OUT, PORT_OUT_MESSAGE},
      {"proxy fields not checked with the proxy off",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.useProxy = 0; s.proxyHost = "a b"; s.proxyPort = ""; },
       START_OK, ""},
      {"proxy fields not checked without a proxy type",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = -1; s.proxyHost = ""; s.proxyPort = "0"; },
       START_OK, ""},
      {"max clients 0", [](DIALOG_SETTINGS& s) { s.maxClients = "0"; }, START_MAX_CLIENTS,
       MAX_CLIENTS_MESSAGE},
      {"max clients -1", [](DIALOG_SETTINGS& s) { s.maxClients = "-1"; }, START_MAX_CLIENTS,
       MAX_CLIENTS_MESSAGE},
      {"max clients 100001", [](DIALOG_SETTINGS& s) { s.maxClients = "100001"; }, START_MAX_CLIENTS,
       MAX_CLIENTS_MESSAGE},
      {"max clients junk", [](DIALOG_SETTINGS& s) { s.maxClients = "50x"; }, START_MAX_CLIENTS,
       MAX_CLIENTS_MESSAGE},
      {"max clients 1", [](DIALOG_SETTINGS& s) { s.maxClients = "1"; }, START_OK, ""},
      {"HTTP proxy with SMTP keeps its refusal",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 0; s.protocol = 1; },
       START_HTTP_PROXY_PROTOCOL, START_HTTP_PROXY_MESSAGE},
      {"proxy user of 255 bytes", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyUser = std::string(255, 'u'); },
       START_OK, ""},
      {"proxy user of 256 bytes", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyUser = std::string(256, 'u'); },
       START_PROXY_USER, PROXY_USER_LENGTH_MESSAGE},
      {"proxy user of 256 bytes with the proxy off",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.useProxy = 0; s.proxyUser = std::string(256, 'u'); }, START_OK, ""},
      {"proxy user with a NUL", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyUser = std::string("a\0b", 3); },
       START_PROXY_USER, "Proxy User cannot hold a NUL byte."},
      {"proxy user with a colon for SOCKS5", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyUser = "a:b"; },
       START_OK, ""},
      {"proxy user with a colon for SOCKS4",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 2; s.proxyUser = "a:b"; }, START_OK, ""},
      {"proxy user with a colon for HTTPS",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 1; s.proxyUser = "a:b"; },
       START_PROXY_USER, PROXY_USER_COLON_MESSAGE},
      {"proxy user with a colon for HTTP",
       [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 0; s.proxyUser = "domain:a"; },
       START_PROXY_USER, PROXY_USER_COLON_MESSAGE},
      {"proxy user UTF-8", [](DIALOG_SETTINGS& s) { UseSocks5(s); s.proxyType = 1; s.proxyUser = "j\xc3\xbcrgen"; },
       START_OK, ""},
  };
  for (const REFUSAL_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    DIALOG_SETTINGS settings = DefaultSettings(1);
    row.settings(settings);
    RELAY_TEXTS texts;
    RELAY_SETTINGS relay{};
    // A marker that differs from the default port 9999, so it shows below whether the call wrote
    // to the record.
    relay.portIn = 1;
    // Another marker: on success the caller's message must be left as it was, not emptied.
    std::string message = "unchanged";
    EXPECT_EQ(MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay, &message), row.code);
    if (row.code == START_OK) {
      EXPECT_EQ(message, "unchanged");
      // Accepted rows must leave portIn at its default, because this line expects 9999 from each
      // of them. An accepted row with another Port In belongs in the mapping table above.
      EXPECT_EQ(relay.portIn, 9999);
    } else {
      EXPECT_EQ(message, row.message);
      EXPECT_EQ(relay.portIn, 1) << "a refused start must not fill the record";
    }
  }
}

// A text with a ':' or brackets is meant as an IPv6 literal, in either
// field: it must read as one, or Start names the field.
TEST(UiRelayMapping, IPv6LiteralsInAddressOutAndProxyHost) {
  // Brackets must come as one pair around an IPv6 address, and a port after the address or name is
  // not part of either field. A zone must name an interface of this machine: %lo passes where the
  // loopback interface has that name, while an unknown, empty or 40-character zone is refused. The
  // last two texts are 60 bytes long, more than any plain IPv6 address needs.
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"::1", true},
      {"[::1]", true},
      {"2001:db8::1", true},
      {"[2001:db8::1]", true},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", true},
      {"fe80::1%lo", true},
      {"[fe80::1%lo]", true},
      {"::ffff:10.0.0.5", true},
      {":::1", false},
      {"[::1", false},
      {"::1]", false},
      {"[[::1]]", false},
      {"1::2::3", false},
      {"2001:db8::g", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"fe80::1%", false},
      {"fe80::1%" + std::string(40, 'z'), false},
      {"fe80::1%no-such-interface", false},
      {"[127.0.0.1]", false},
      {"[host.example]", false},
      {"host.example:80", false},
      {"[::1]:80", false},
      {"::1 ", false},
      {std::string(30, ':') + std::string(30, 'f'), false},
      {"0:" + std::string(58, '1'), false},
  };
  for (const auto& c : cases) {
    // Both fields must judge a text alike and differ only in the code and message that name the
    // field.
    for (bool proxyHost : {false, true}) {
      SCOPED_TRACE(c.text + (proxyHost ? " as Proxy Host" : " as Address Out"));
      DIALOG_SETTINGS settings = DefaultSettings(1);
      // SOCKS5 is needed here because SOCKS4 would refuse a valid IPv6 Address Out for its own
      // reason. The field not under test keeps a valid value, so it cannot cause the refusal.
      UseSocks5(settings);
      (proxyHost ? settings.proxyHost : settings.addressOut) = c.text;
      RELAY_TEXTS texts;
      RELAY_SETTINGS relay{};
      std::string message;
      int code = MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay, &message);
      if (c.accepted) {
        // Ends the test at the first valid text that is refused and prints the message, which
        // tells why.
        ASSERT_EQ(code, START_OK) << message;
        // Passed on as written: the engine brackets it where it needs to.
        EXPECT_EQ(proxyHost ? relay.proxyHost : relay.addressOut, c.text);
      } else {
        EXPECT_EQ(code, proxyHost ? START_PROXY_HOST : START_ADDRESS_OUT);
        EXPECT_EQ(message, proxyHost ? PROXY_HOST_MESSAGE : ADDRESS_OUT_MESSAGE);
      }
    }
  }
}

TEST(UiRelayMapping, BadFilterLinesAreRefusedInBothModesWithTheirNumber) {
  const struct {
    const char* name;
    std::string text;
    std::string message;  // empty: accepted
  } cases[] = {
      {"entries and empty lines", "10.0.0.0/8\r\n\r\n  127.0.0.1 \r\n0.0.0.0/0\r\n", ""},
      {"entries of both families", "2001:db8::/32\r\n10.0.0.1\r\n::ffff:10.0.0.0/104\r\n::1", ""},
      {"an IPv6 address with a zone", "::1\r\nfe80::1%eth0",
       "Filter line 2: \"fe80::1%eth0\" is not an address or an address/prefix."},
      {"an IPv6 prefix above 128", "::1\n\n2001:db8::/129",
       "Filter line 3: \"2001:db8::/129\" is not an address or an address/prefix."},
      {"CR LF", "10.0.0.0/8\r\n127.0.0.2x\r\n1.2.3.4",
       "Filter line 2: \"127.0.0.2x\" is not an address or an address/prefix."},
      {"LF", "10.0.0.0/8\n\n1.2.3.4/33\n",
       "Filter line 3: \"1.2.3.4/33\" is not an address or an address/prefix."},
      {"lone CR", "1.2.3.4\r5.6.7.8\r010.0.0.1",
       "Filter line 3: \"010.0.0.1\" is not an address or an address/prefix."},
      {"mixed line ends", "1.2.3.4\r\n5.6.7.8\n9.9.9.9\r*",
       "Filter line 4: \"*\" is not an address or an address/prefix."},
      {"first line", "192.168.0.0/", "Filter line 1: \"192.168.0.0/\" is not an address or an address/prefix."},
      {"a NUL byte", std::string("1.2.3.4\r\n5.6.7.8") + '\0' + "\r\n9.9.9.9",
       "Filter line 2: \"5.6.7.8\\0\" is not an address or an address/prefix."},
  };
  // The lines are checked the same way whether the list holds the exceptions to allow or to deny.
  for (int allowAll : {1, 0}) {
    for (const auto& row : cases) {
      SCOPED_TRACE(testing::Message() << row.name << (allowAll ? " allow" : " deny"));
      DIALOG_SETTINGS settings = DefaultSettings(1);
      settings.filterAllowAll = allowAll;
      // Keeps the two flags opposite, so exactly one of them is set.
      settings.filterDenyAll = 1 - allowAll;
      settings.filterText = row.text;
      RELAY_TEXTS texts;
      RELAY_SETTINGS relay{};
      std::string message;
      int code = MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay, &message);
      if (row.message.empty()) {
        EXPECT_EQ(code, START_OK);
        // The text is checked but handed on unchanged, with its blanks, empty lines and line ends.
        EXPECT_EQ(relay.filterText, row.text);
      } else {
        EXPECT_EQ(code, START_FILTER_LINE);
        EXPECT_EQ(message, row.message);
      }
    }
  }
}



// Above the designed 50, a MaxClients the descriptor limit cannot hold is
// refused with both numbers; up to 50 a small limit is met client by
// client, as it always was.
TEST(UiRelayMapping, MaxClientsBeyondTheDescriptorLimitIsRefusedWithBothNumbers) {
  // Kept for the last line of the test: the limit belongs to the process, not to this test.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit small = saved;
  // Lowers the soft limit and keeps the hard one, so the old value can be restored without
  // privileges. The 256 must match the number looked for in the message below. Where the hard
  // limit is under 256, setrlimit fails and the test stops before the table.
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  // 1000 and 100000 both lie within the permitted 1 to 100000, so the range check lets them
  // through and the descriptor check has to refuse them.
  const struct {
    const char* maxClients;
    int code;
  } cases[] = {{"50", START_OK}, {"1000", START_DESCRIPTORS}, {"100000", START_DESCRIPTORS}};
  // The loop uses EXPECT and not ASSERT on purpose of the cleanup: an ASSERT would return from the
  // test and leave the limit at 256 for whatever runs next in this process.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.maxClients);
    DIALOG_SETTINGS settings = DefaultSettings(1);
    settings.maxClients = row.maxClients;
    RELAY_TEXTS texts;
    RELAY_SETTINGS relay{};
    std::string message;
    EXPECT_EQ(MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay, &message), row.code);
    if (row.code != START_OK) {
      EXPECT_NE(message.find(std::string("Max Clients ") + row.maxClients), std::string::npos)
          << message;
      // The blank after 256 is part of the search, so a longer number such as 2560 would not
      // match.
      EXPECT_NE(message.find("only 256 "), std::string::npos) << message;
    }
  }
  // Must be reached on every path after the limit was lowered.
  setrlimit(RLIMIT_NOFILE, &saved);
}

// The password joins a start that MakeRelaySettings filled: both halves of
// a login or neither, each within its length, never cut, and never named in
// a message.
TEST(UiRelayMapping, ProxyPasswordIsAttachedToALoginOnly) {
  const std::string longest(255, 'p');
  const std::string tooLong(256, 'p');
  // HTTP, HTTPS and SOCKS5 take a login of both halves. SOCKS4 and a disabled proxy accept a
  // password but do not attach it, which is why attached is a column of its own beside the code. A
  // password may hold a colon, since the login splits at the first one. The NUL row passes the
  // length 7, as the string would otherwise end after "s3".
  const struct {
    const char* name;
    int proxyType;  // list index; -1: no proxy
    const char* user;
    std::string password;
    int code;
    const char* message;  // empty: accepted
    bool attached;
    bool needed;  // NeedsProxyPassword: the window asks for one
  } cases[] = {
      {"SOCKS5 login", 3, "alice", "s3cret", START_OK, "", true, true},
      {"HTTP login", 0, "alice", "p:\xc3\xa4ss", START_OK, "", true, true},
      {"CONNECT login", 1, "alice", "s3cret", START_OK, "", true, true},
      {"password of 255 bytes", 3, "alice", longest, START_OK, "", true, true},
      {"password of 256 bytes", 3, "alice", tooLong, START_PROXY_PASSWORD,
       "The proxy password must be at most 255 bytes.", false, true},
      {"password with a NUL", 3, "alice", std::string("s3\0cret", 7), START_PROXY_PASSWORD,
       "The proxy password cannot hold a NUL byte.", false, true},
      {"user without a password", 3, "alice", "", START_PROXY_LOGIN,
       "Proxy User needs a password: a proxy login is both.", false, true},
      {"password without a user", 3, "", "s3cret", START_PROXY_LOGIN,
       "A proxy password needs a Proxy User.", false, false},
      {"no login", 3, "", "", START_OK, "", false, false},
      // SOCKS4 sends the user alone.
      {"SOCKS4 user without a password", 2, "alice", "", START_OK, "", false, false},
      {"SOCKS4 with a password", 2, "alice", "s3cret", START_OK, "", false, false},
      {"no proxy", -1, "alice", "s3cret", START_OK, "", false, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    DIALOG_SETTINGS settings = DefaultSettings(1);
    UseSocks5(settings);
    if (row.proxyType < 0) settings.useProxy = 0;
    // For -1 the list still points at SOCKS5, so it is the switched-off proxy, not the type, that
    // keeps the password out.
    settings.proxyType = row.proxyType < 0 ? 3 : row.proxyType;
    settings.proxyUser = row.user;
    RELAY_TEXTS texts;
    RELAY_SETTINGS relay{};
    // A user without a password passes this step; the missing half is reported by
    // AttachProxyPassword.
    ASSERT_EQ(MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay), START_OK);
    // Decided from the settings alone, before any password is known: a user name is present and
    // the proxy type takes a full login. With an empty user it is false, even in the row where a
    // password is then refused.
    EXPECT_EQ(NeedsProxyPassword(settings), row.needed);
    std::string message;
    EXPECT_EQ(AttachProxyPassword(row.password, &texts, &relay, &message), row.code);
    EXPECT_EQ(message, row.message);
    // Has to be an ASSERT, because building a std::string from a null pointer below would be
    // undefined behaviour.
    ASSERT_EQ(relay.proxyPassword != nullptr, row.attached);
    if (row.attached) {
      EXPECT_EQ(std::string(relay.proxyPassword), row.password);
      // Compares addresses, not characters: the record borrows the password from texts, so texts
      // must outlive the record and stay unchanged while the pointer is in use.
      EXPECT_EQ(relay.proxyPassword, texts.proxyPassword.CStr());
    }
  }
}

// A settings change between two starts: the password of the first is not
// carried into the second.
TEST(UiRelayMapping, ANewMappingDropsTheLastPassword) {
  DIALOG_SETTINGS settings = DefaultSettings(1);
  UseSocks5(settings);
  settings.proxyUser = "alice";
  RELAY_TEXTS texts;
  RELAY_SETTINGS relay{};
  ASSERT_EQ(MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay), START_OK);
  ASSERT_EQ(AttachProxyPassword("s3cret", &texts, &relay), START_OK);
  ASSERT_EQ(MakeRelaySettings(settings, EndpointIPv4(0, 0), &texts, &relay), START_OK);
  // Both places are checked: the record must no longer point at the password, and the text that
  // held it must be emptied too.
  EXPECT_EQ(relay.proxyPassword, nullptr);
  EXPECT_TRUE(texts.proxyPassword.Empty());
}

}  // namespace
