#include <gtest/gtest.h>

#include <string>

#include "NameResolve.h"
#include "RelayServer.h"
#include "RelayServerProbe.h"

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
      {"/0 matches every address", "0.0.0.0/0", FILTER_DENY_EXCEPT, 1,
       {{"1.2.3.4", true}, {"0.0.0.0", true}, {"255.255.255.255", true}}},
      {"/0 as a deny rule admits nobody", "10.1.2.3/0", FILTER_ALLOW_EXCEPT, 1,
       {{"1.2.3.4", false}, {"10.1.2.3", false}}},
      {"blanks around an entry", " \t10.0.0.0/8 \t\r\n  10.0.0.1  ", FILTER_DENY_EXCEPT, 2,
       {{"10.9.9.9", true}, {"11.0.0.0", false}}},
      {"CR LF, LF and a lone CR give the same rules",
       "10.0.0.1\r\n10.0.0.2\n10.0.0.3\r10.0.0.4",
       FILTER_DENY_EXCEPT,
       4,
       {{"10.0.0.1", true}, {"10.0.0.2", true}, {"10.0.0.3", true}, {"10.0.0.4", true},
        {"10.0.0.5", false}}},
      {"a final CR LF adds no rule", "10.0.0.1\r\n10.0.0.2\r\n10.0.0.3\r\n",
       FILTER_DENY_EXCEPT, 3, {{"10.0.0.3", true}}},
      {"empty and blank lines are skipped", "10.0.0.1\r\n\r\n \t\n\n10.0.0.2",
       FILTER_DENY_EXCEPT, 2, {{"10.0.0.2", true}, {"10.0.0.3", false}}},
      {"a thousand lines are all read", Lines(1000), FILTER_DENY_EXCEPT, 1000,
       {{"10.0.0.255", true}, {"10.0.3.231", true}, {"10.0.3.232", false}}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRelayServer relay;
    RelayServerProbe::ParseFilter(relay, c.mode, c.text.c_str());
    EXPECT_EQ(RelayServerProbe::FilterCount(relay), c.expectedRules);
    for (const auto& [address, served] : c.clients) {
      EXPECT_EQ(RelayServerProbe::IsAllowed(relay, ParseIPv4(address)), served) << address;
    }
  }
}

// Lines that are not entries used to become rules other than written (octal
// numbers, a prefix of 0 or above 32, the first of two addresses); they are
// refused at Start, and the engine given them reads no rule from them, so
// the filter admits exactly what its readable lines say.
TEST(FilterTest, LinesThatAreNotEntriesGiveNoRule) {
  const char* lines[] = {
      "127.0.0.010",   "0127.0.0.2",      "127.0.0.2x",     "127.0.0.0/abc",
      "127.0.0.1 127.0.0.2", "127.0.0.0/33", "127.0.0.0/-1", "127.0.0.0/08",
      "127.0.0.0/",    "127.0.0",         "127.0.0.1.2",    "256.0.0.1",
      "1.2.3.4/40",    "garbage",         "/8",             "\x01\x02",
      "+1.2.3.4",      "1.2.3.4/+8",      "1..2.3",         "99999999999.1.1.1",
      "garbage/1",     "1.2.3.4/0x8",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    for (int32_t mode : {FILTER_ALLOW_EXCEPT, FILTER_DENY_EXCEPT}) {
      CRelayServer relay;
      RelayServerProbe::ParseFilter(relay, mode,
                                    (std::string("10.0.0.1\r\n") + line + "\r\n10.0.0.2").c_str());
      EXPECT_EQ(RelayServerProbe::FilterCount(relay), 2);
      for (const char* address : {"127.0.0.8", "127.0.0.10", "87.0.0.2", "127.0.0.2",
                                  "127.0.0.1", "1.2.3.4", "0.0.0.0"}) {
        EXPECT_EQ(RelayServerProbe::IsAllowed(relay, ParseIPv4(address)),
                  mode == FILTER_ALLOW_EXCEPT)
            << address;
      }
      EXPECT_EQ(RelayServerProbe::IsAllowed(relay, ParseIPv4("10.0.0.2")),
                mode == FILTER_DENY_EXCEPT);
    }
  }
}

TEST(FilterTest, NullTextAddsNoRuleAndLeavesTheCallersTextAlone) {
  CRelayServer relay;
  RelayServerProbe::ParseFilter(relay, FILTER_ALLOW_EXCEPT, nullptr);
  EXPECT_EQ(RelayServerProbe::FilterCount(relay), 0);
  char text[] = "10.0.0.1/8\r\n10.0.0.2";
  RelayServerProbe::ParseFilter(relay, FILTER_ALLOW_EXCEPT, text);
  EXPECT_STREQ(text, "10.0.0.1/8\r\n10.0.0.2");
}
