#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "NameResolve.h"
#include "RelayMapping.h"

namespace {

TEST(UiRelayMapping, DialogIntegerTakesWholeSignedNumbersOnly) {
  const struct {
    const char* text;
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
  uint32_t bindAddress = 0;
  uint16_t portIn = 9999;
  std::string addressOut = "127.0.0.1";
  uint16_t portOut = 80;
  int32_t protocol = PROTOCOL_HTTP;
  int32_t proxyType = PROXY_NONE;
  std::string proxyHost;
  uint16_t proxyPort = 0;
  uint32_t bufSizeKB = 48;
  uint32_t timeoutMs = 5000;
  int32_t filterMode = FILTER_ALLOW_EXCEPT;
  std::string filterText;

  bool operator==(const STARTED&) const = default;
};

STARTED FromRecord(const RELAY_SETTINGS& r) {
  return {r.bindAddress, r.portIn,     r.addressOut, r.portOut,   r.protocol,   r.proxyType,
          r.proxyHost,   r.proxyPort,  r.bufSizeKB,  r.timeoutMs, r.filterMode, r.filterText};
}

struct MAPPING_CASE {
  const char* name;
  std::function<void(DIALOG_SETTINGS&)> settings;
  std::function<void(STARTED&)> started;
};

TEST(UiRelayMapping, MapsEveryFieldAsTheWindowDoes) {
  const std::string longHost(300, 'h');
  const std::string longFilter = std::string(4090, '1') + "\r\n2.3.4.5";
  const MAPPING_CASE cases[] = {
      {"defaults", [](DIALOG_SETTINGS&) {}, [](STARTED&) {}},
      {"ports truncated to 16 bits", [](DIALOG_SETTINGS& s) { s.portIn = "70000"; s.portOut = "-1"; },
       [](STARTED& r) { r.portIn = 4464; r.portOut = 65535; }},
      {"ports that are no numbers", [](DIALOG_SETTINGS& s) { s.portIn = "abc"; s.portOut = ""; },
       [](STARTED& r) { r.portIn = 0; r.portOut = 0; }},
      {"timeout in milliseconds", [](DIALOG_SETTINGS& s) { s.timeout = "0"; s.bufSize = "64"; },
       [](STARTED& r) { r.timeoutMs = 0; r.bufSizeKB = 64; }},
      {"numbers not range-checked", [](DIALOG_SETTINGS& s) { s.timeout = "-1"; s.bufSize = "-2"; },
       [](STARTED& r) { r.timeoutMs = 0xFFFFFFFFu - 999u; r.bufSizeKB = 0xFFFFFFFEu; }},
      {"destination cut at 254", [&](DIALOG_SETTINGS& s) { s.addressOut = longHost; },
       [&](STARTED& r) { r.addressOut = longHost.substr(0, 254); }},
      {"filter cut at 4094", [&](DIALOG_SETTINGS& s) { s.filterText = longFilter; },
       [&](STARTED& r) { r.filterText = longFilter.substr(0, 4094); }},
      {"deny mode when allow is not checked",
       [](DIALOG_SETTINGS& s) { s.filterAllowAll = 0; s.filterDenyAll = 0; },
       [](STARTED& r) { r.filterMode = FILTER_DENY_EXCEPT; }},
      {"proxy fields ignored without proxy",
       [](DIALOG_SETTINGS& s) { s.proxyType = 3; s.proxyHost = "p"; s.proxyPort = "8"; s.protocol = 1; },
       [](STARTED& r) { r.protocol = PROTOCOL_SMTP; }},
      {"HTTP proxy", [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyHost = "p"; s.proxyPort = "3128"; },
       [](STARTED& r) { r.proxyType = PROXY_HTTP; r.proxyHost = "p"; r.proxyPort = 3128; }},
      {"HTTPS proxy with POP3",
       [&](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 1; s.protocol = 2; s.proxyHost = longHost; },
       [&](STARTED& r) { r.proxyType = PROXY_HTTPS; r.protocol = PROTOCOL_POP3; r.proxyHost = longHost.substr(0, 254); }},
      {"SOCKS4 proxy", [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 2; s.proxyPort = "70000"; },
       [](STARTED& r) { r.proxyType = PROXY_SOCKS4; r.proxyPort = 4464; }},
      {"SOCKS5 proxy with SMTP", [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 3; s.protocol = 1; },
       [](STARTED& r) { r.proxyType = PROXY_SOCKS5; r.protocol = PROTOCOL_SMTP; }},
      {"proxy type without selection", [](DIALOG_SETTINGS& s) { s.useProxy = 1; s.proxyType = 7; },
       [](STARTED& r) { r.proxyType = PROXY_NONE; }},
      {"protocol without selection", [](DIALOG_SETTINGS& s) { s.protocol = 3; },
       [](STARTED& r) { r.protocol = -1; }},
  };
  for (const MAPPING_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    DIALOG_SETTINGS settings = DefaultSettings(1);
    row.settings(settings);
    STARTED expected;
    row.started(expected);
    RELAY_TEXTS texts;
    RELAY_SETTINGS relay{};
    ASSERT_EQ(MakeRelaySettings(settings, 0, &texts, &relay), START_OK);
    EXPECT_EQ(FromRecord(relay), expected);
  }
}

TEST(UiRelayMapping, BindAddressPassesThrough) {
  RELAY_TEXTS texts;
  RELAY_SETTINGS relay{};
  ASSERT_EQ(MakeRelaySettings(DefaultSettings(1), 0xFFFFFFFFu, &texts, &relay), START_OK);
  EXPECT_EQ(relay.bindAddress, 0xFFFFFFFFu);
  ASSERT_EQ(MakeRelaySettings(DefaultSettings(1), HostToNetwork32(0x7F000001u), &texts, &relay),
            START_OK);
  EXPECT_EQ(relay.bindAddress, HostToNetwork32(0x7F000001u));
}

TEST(UiRelayMapping, HttpProxyRefusesOtherProtocols) {
  const struct {
    int proxyType;
    int protocol;
    int expected;
  } cases[] = {
      {0, 0, START_OK},
      {0, 1, START_HTTP_PROXY_PROTOCOL},
      {0, 2, START_HTTP_PROXY_PROTOCOL},
      {0, -1, START_HTTP_PROXY_PROTOCOL},
      {1, 2, START_OK},
      {2, 2, START_OK},
      {3, 1, START_OK},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "proxy " << row.proxyType << " protocol " << row.protocol);
    DIALOG_SETTINGS settings = DefaultSettings(1);
    settings.useProxy = 1;
    settings.proxyType = row.proxyType;
    settings.protocol = row.protocol;
    RELAY_TEXTS texts;
    RELAY_SETTINGS relay{};
    EXPECT_EQ(MakeRelaySettings(settings, 0, &texts, &relay), row.expected);
  }
  EXPECT_STREQ(START_HTTP_PROXY_MESSAGE, "Only HTTP protocol allowed with HTTP proxy.");
  EXPECT_STREQ(START_CAPTION, "Start");
}

}  // namespace
