#include <gtest/gtest.h>

#include <string>

#include "NameResolve.h"
#include "RelayServer.h"

namespace {

struct FilterCase {
  const char* name;
  std::string text;
  int32_t mode;
  int32_t expectedRules;
  std::vector<std::pair<const char*, bool>> clients;  // address, served
};

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "10.0." + std::to_string(i / 256) + "." +
                                          std::to_string(i % 256) + "\r\n";
  return text;
}

}  // namespace

TEST(FilterTest, RulesAndModes) {
  const FilterCase cases[] = {
      {"no rules, allow except", "", FILTER_ALLOW_EXCEPT, 0, {{"1.2.3.4", true}}},
      {"no rules, deny except", "", FILTER_DENY_EXCEPT, 0, {{"1.2.3.4", false}}},
      {"a /24 range admits its addresses only",
       "192.168.0.0/24",
       FILTER_DENY_EXCEPT,
       1,
       {{"192.168.0.1", true}, {"192.168.0.255", true}, {"192.168.1.1", false}}},
      {"a rule inside its range covers the range",
       "192.168.0.77/24",
       FILTER_DENY_EXCEPT,
       1,
       {{"192.168.0.0", true}, {"192.168.0.200", true}, {"192.168.1.0", false}}},
      {"an address without prefix matches itself only",
       "10.0.0.1",
       FILTER_ALLOW_EXCEPT,
       1,
       {{"10.0.0.1", false}, {"10.0.0.2", true}}},
      {"/32 is the full mask", "10.0.0.1/32", FILTER_DENY_EXCEPT, 1,
       {{"10.0.0.1", true}, {"10.0.0.0", false}}},
      {"/0 matches nothing", "0.0.0.0/0", FILTER_DENY_EXCEPT, 1,
       {{"1.2.3.4", false}, {"0.0.0.0", false}}},
      {"/40 is the full mask", "10.0.0.0/40", FILTER_DENY_EXCEPT, 1,
       {{"10.0.0.0", true}, {"10.0.0.1", false}}},
      {"a negative prefix keeps the top bit",
       "128.0.0.0/-5",
       FILTER_DENY_EXCEPT,
       1,
       {{"128.0.0.0", true}, {"255.255.255.255", true}, {"127.255.255.255", false}}},
      {"a prefix that is no number is mask 0", "10.0.0.0/x", FILTER_DENY_EXCEPT, 1,
       {{"10.0.0.0", false}}},
      {"a bad address stands for 255.255.255.255",
       "garbage",
       FILTER_ALLOW_EXCEPT,
       1,
       {{"1.2.3.4", true}, {"255.255.255.255", false}}},
      {"a bad address with a short prefix covers the top range",
       "garbage/1",
       FILTER_DENY_EXCEPT,
       1,
       {{"200.0.0.1", true}, {"100.0.0.1", false}}},
      {"CR LF and LF give the same rules",
       "10.0.0.1\r\n10.0.0.2\n10.0.0.3",
       FILTER_DENY_EXCEPT,
       3,
       {{"10.0.0.1", true}, {"10.0.0.2", true}, {"10.0.0.3", true}, {"10.0.0.4", false}}},
      {"a final CR LF adds no rule", "10.0.0.1\r\n10.0.0.2\r\n10.0.0.3\r\n",
       FILTER_DENY_EXCEPT, 3, {{"10.0.0.3", true}}},
      {"an empty line is a rule that matches nothing",
       "10.0.0.1\r\n\r\n10.0.0.2",
       FILTER_DENY_EXCEPT,
       3,
       {{"10.0.0.2", true}, {"10.0.0.3", false}}},
      {"300 lines keep the first 256",
       Lines(300),
       FILTER_DENY_EXCEPT,
       256,
       {{"10.0.0.255", true}, {"10.0.1.0", false}, {"10.0.1.43", false}}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRelayServer relay;
    relay.m_filterMode = c.mode;
    relay.m_filterCount = 0;
    relay.ParseFilter(c.text.c_str());
    EXPECT_EQ(relay.m_filterCount, c.expectedRules);
    for (const auto& [address, served] : c.clients) {
      EXPECT_EQ(relay.IsAllowed(ParseIPv4(address)), served) << address;
    }
  }
}

TEST(FilterTest, NullTextAddsNoRuleAndLeavesTheCallersTextAlone) {
  CRelayServer relay;
  relay.m_filterCount = 0;
  relay.ParseFilter(nullptr);
  EXPECT_EQ(relay.m_filterCount, 0);
  char text[] = "10.0.0.1/8\r\n10.0.0.2";
  relay.ParseFilter(text);
  EXPECT_STREQ(text, "10.0.0.1/8\r\n10.0.0.2");
}
