/*
 * Checks how filter text becomes rules and how the rules and the mode together decide whether a
 * client address is served. A test hands mode and text to a CRelayServer through RelayServerProbe,
 * then reads back the rule count and the answer for chosen addresses; no run is started, so the
 * parse and the decision are tested without sockets. One table holds text that must give rules,
 * another holds lines that must give none. For the second table the same text also goes through
 * FindBadFilterLine, so that the engine's reading and the line reported as bad are held to agree.
 */
#include <gtest/gtest.h>

#include <string>

#include "FilterRules.h"
#include "NameResolve.h"
#include "RelayServer.h"
#include "RelayServerProbe.h"

namespace {

// One row of the table: the text is parsed under the mode, must give expectedRules rules, and then
// each listed client is asked for. The text is a std::string so that a row can hold a generated
// list as well as a literal.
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

// A mistyped address in a table fails here under its own text. The check does not end the test, so
// the caller still goes on with the endpoint it gets.
Endpoint Client(const char* address) {
  Endpoint client{};
  EXPECT_TRUE(ParseAddress(address, &client)) << address;
  return client;
}

}  // namespace

TEST(FilterTest, RulesAndModes) {
  // The clients sit on both sides of a rule's edge. For fe80::/10 the first ten bits count: febf
  // still has them, fec0 differs in the tenth. For 2001:db8:8000::/33 the one bit after the second
  // group must be set, so 7fff falls outside. 2001:db8::4/127 leaves one bit free and covers ::4
  // and ::5 of that prefix, not ::3 or ::6. A mapped rule loses the 96 bits before its IPv4 part,
  // so /104 becomes /8, while /95 reaches beyond the mapped block and stays IPv6.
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

      {"an IPv6 address without prefix matches itself only", "2001:db8::1",
       FILTER_ALLOW_EXCEPT, 1,
       {{"2001:db8::1", false}, {"2001:db8:0:0:0:0:0:1", false}, {"2001:db8::2", true},
        {"2001:db8::1:1", true}, {"1.2.3.4", true}}},
      {"/128 is the full mask, /127 a pair", "2001:db8::4/127\r\n2001:db8::9/128",
       FILTER_DENY_EXCEPT, 2,
       {{"2001:db8::4", true}, {"2001:db8::5", true}, {"2001:db8::3", false},
        {"2001:db8::6", false}, {"2001:db8::9", true}, {"2001:db8::8", false}}},
      {"a /32 range, its bits beyond the prefix ignored", "2001:db8:77::1/32",
       FILTER_DENY_EXCEPT, 1,
       {{"2001:db8::", true}, {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"2001:db9::", false}, {"2001:db7:ffff::", false}}},
      {"a prefix that ends inside a byte", "2001:db8:8000::/33", FILTER_DENY_EXCEPT, 1,
       {{"2001:db8:8000::1", true}, {"2001:db8:ffff::", true}, {"2001:db8:7fff::", false}}},
      {"::/0 matches every IPv6 client and no IPv4 one", "::/0", FILTER_DENY_EXCEPT, 1,
       {{"::1", true}, {"::", true}, {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"fe80::1%lo", true}, {"10.0.0.1", false}, {"::ffff:10.0.0.1", false}}},
      {"0.0.0.0/0 matches every IPv4 client and no plain IPv6 one", "0.0.0.0/0",
       FILTER_DENY_EXCEPT, 1,
       {{"10.0.0.1", true}, {"::ffff:10.0.0.1", true}, {"::1", false},
        {"2001:db8::1", false}}},
      {"full, upper-case and dotted forms are the same address",
       "2001:0DB8:0000:0000:0000:0000:0000:0001\r\n1:2:3:4:5:6:1.2.3.4\r\n::a:0.0.0.7",
       FILTER_DENY_EXCEPT, 3,
       {{"2001:db8::1", true}, {"1:2:3:4:5:6:102:304", true}, {"::a:0:7", true},
        {"1:2:3:4:5:6:102:305", false}}},
      {"a compressed run at either end or inside", "1:2:3:4:5:6:7::\r\n::2:3:4:5:6:7:8\r\n1:2::8",
       FILTER_DENY_EXCEPT, 3,
       {{"1:2:3:4:5:6:7:0", true}, {"0:2:3:4:5:6:7:8", true}, {"1:2:0:0:0:0:0:8", true},
        {"1:2:3:4:5:6:7:1", false}, {"1:2::9", false}}},
      {"a rule matches a link-local client on any interface", "fe80::/10", FILTER_DENY_EXCEPT,
       1, {{"fe80::1%lo", true}, {"febf::1", true}, {"fec0::1", false}}},
      {"blanks around IPv6 entries", " \t::1/128 \t\r\n\t2001:db8::/64 ", FILTER_DENY_EXCEPT, 2,
       {{"::1", true}, {"2001:db8::5", true}, {"::2", false}}},

      {"a mapped rule is its IPv4 address", "::ffff:10.0.0.5", FILTER_ALLOW_EXCEPT, 1,
       {{"10.0.0.5", false}, {"::ffff:10.0.0.5", false}, {"::ffff:a00:5", false},
        {"10.0.0.6", true}, {"::ffff:10.0.0.6", true}}},
      {"a mapped rule of /104 is an IPv4 /8", "::ffff:10.1.2.3/104", FILTER_DENY_EXCEPT, 1,
       {{"10.255.0.1", true}, {"::ffff:10.0.0.1", true}, {"11.0.0.1", false},
        {"::ffff:11.0.0.1", false}, {"::10.0.0.1", false}}},
      {"a mapped rule of /96 is every IPv4 address", "::ffff:0:0/96", FILTER_DENY_EXCEPT, 1,
       {{"1.2.3.4", true}, {"255.255.255.255", true}, {"2001:db8::1", false}}},
      {"a mapped rule shorter than /96 stays an IPv6 rule", "::ffff:0:0/95", FILTER_DENY_EXCEPT, 1,
       {{"::fffe:1.2.3.4", true}, {"1.2.3.4", false}, {"::ffff:1.2.3.4", false},
        {"::1", false}}},

      {"a refused IPv4 address refuses its compatible and NAT64 forms", "10.0.0.5",
       FILTER_ALLOW_EXCEPT, 1,
       {{"::10.0.0.5", false}, {"64:ff9b::a00:5", false}, {"64:ff9b::10.0.0.5", false},
        {"::10.0.0.6", true}, {"64:ff9b::a00:6", true}, {"2001:db8::a00:5", true},
        {"64:ff9b:1::a00:5", true}, {"0:64:ff9b::a00:5", true}}},
      {"a refused IPv4 range refuses the forms of its addresses", "10.0.0.0/8",
       FILTER_ALLOW_EXCEPT, 1,
       {{"::10.1.2.3", false}, {"64:ff9b::a01:203", false}, {"::11.0.0.1", true},
        {"64:ff9b::b00:1", true}}},
      {":: and ::1 carry no IPv4 address", "0.0.0.0/0", FILTER_ALLOW_EXCEPT, 1,
       {{"::", true}, {"::1", true}, {"::0.0.0.2", false}, {"64:ff9b::", false},
        {"::1:0:0", true}, {"1.2.3.4", false}}},
      {"an admitted IPv4 address does not admit its embedded forms", "10.0.0.5",
       FILTER_DENY_EXCEPT, 1,
       {{"10.0.0.5", true}, {"::ffff:10.0.0.5", true}, {"::10.0.0.5", false},
        {"64:ff9b::a00:5", false}}},
      {"IPv6 rules admit the embedded forms", "64:ff9b::/96\r\n::10.0.0.5", FILTER_DENY_EXCEPT,
       2, {{"64:ff9b::a00:5", true}, {"64:ff9b::808:808", true}, {"::10.0.0.5", true},
           {"10.0.0.5", false}, {"8.8.8.8", false}}},
      {"IPv6 rules refuse the embedded forms", "64:ff9b::/96\r\n::10.0.0.5", FILTER_ALLOW_EXCEPT,
       2, {{"64:ff9b::a00:5", false}, {"::10.0.0.5", false}, {"10.0.0.5", true},
           {"::10.0.0.6", true}}},
      {"a list of both families", "10.0.0.0/8\r\n2001:db8::/32\n::1\r192.168.1.1",
       FILTER_DENY_EXCEPT, 4,
       {{"10.1.1.1", true}, {"2001:db8::5", true}, {"::1", true}, {"192.168.1.1", true},
        {"192.168.1.2", false}, {"2001:db9::1", false}, {"::2", false},
        {"::ffff:192.168.1.1", true}, {"::192.168.1.1", false}}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new relay for each row, so no rule of an earlier row can answer for this one.
    CRelayServer relay;
    RelayServerProbe::ParseFilter(relay, c.mode, c.text.c_str());
    EXPECT_EQ(RelayServerProbe::FilterCount(relay), c.expectedRules);
    for (const auto& [address, served] : c.clients) {
      EXPECT_EQ(RelayServerProbe::IsAllowed(relay, Client(address)), served) << address;
    }
  }
}

// Lines that are not entries used to become rules other than written (octal
// numbers, a prefix of 0 or above 32, the first of two addresses); they are
// refused at Start, and the engine given them reads no rule from them, so
// the filter admits exactly what its readable lines say. IPv6 lines with a
// zone, brackets, a malformed literal or a prefix above 128 are
// not entries either, and each is the line FindBadFilterLine names.
TEST(FilterTest, LinesThatAreNotEntriesGiveNoRule) {
  const char* lines[] = {
      "127.0.0.010",   "0127.0.0.2",      "127.0.0.2x",     "127.0.0.0/abc",
      "127.0.0.1 127.0.0.2", "127.0.0.0/33", "127.0.0.0/-1", "127.0.0.0/08",
      "127.0.0.0/",    "127.0.0",         "127.0.0.1.2",    "256.0.0.1",
      "1.2.3.4/40",    "garbage",         "/8",             "\x01\x02",
      "+1.2.3.4",      "1.2.3.4/+8",      "1..2.3",         "99999999999.1.1.1",
      "garbage/1",     "1.2.3.4/0x8",
      "fe80::1%eth0",  "fe80::1%1",       "[::1]",          "[::1]/128",
      "::1/129",       "::1/08",          "::1/+8",         "::1/-1",
      "::1/",          ":::1",            "1::2::3",        "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7", "12345::",         "::g",            "1:2:3:4:5:6:7:8::",
      "::1.2.3",       "::1.2.3.04",      "::256.1.1.1",    "1:",
      ":1",            "::1:",            "::1 ::2",        "::1/64/64",
      "::ffff:10.0.0.2/200", "2001:db8::/ 32", "2001:db8:: /32", "1.2.3.4:80",
      ":",             "::1.2.3.4.5",     "::1.2.3.4:5",    "1:2:3:4:5:6:7:1.2.3.4",
      "::1/1e2",       "0x1::",           "1:2:3:4:5:6:7:8/129", "::ffff:10.0.0.2/",
      "::-1",          ":: 1",            "1:::",           "1.2.3.4::",
      "kx:/8:12::9_g3.::q%z[]e:0f:aa:bb:cc:dd:ee::12345:xyz/1289!!",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // Both modes are needed: a stray rule would show as a refused client in the first and as an
    // admitted one in the second.
    for (int32_t mode : {FILTER_ALLOW_EXCEPT, FILTER_DENY_EXCEPT}) {
      CRelayServer relay;
      // The bad line is the second of three, so the test also sees whether reading goes on after
      // it.
      const std::string text = std::string("10.0.0.1\r\n") + line + "\r\n10.0.0.2";
      RelayServerProbe::ParseFilter(relay, mode, text.c_str());
      EXPECT_EQ(RelayServerProbe::FilterCount(relay), 2);
      for (const char* address : {"127.0.0.8", "127.0.0.10", "87.0.0.2", "127.0.0.2",
                                  "127.0.0.1", "1.2.3.4", "0.0.0.0", "::1", "fe80::1", "::",
                                  "2001:db8::", "::ffff:10.0.0.3", "::127.0.0.2", "1::2"}) {
        EXPECT_EQ(RelayServerProbe::IsAllowed(relay, Client(address)),
                  mode == FILTER_ALLOW_EXCEPT)
            << address;
      }
      // The rule after the bad line must work, not merely be counted.
      EXPECT_EQ(RelayServerProbe::IsAllowed(relay, Client("10.0.0.2")),
                mode == FILTER_DENY_EXCEPT);
      std::string bad;
      EXPECT_EQ(FindBadFilterLine(text.c_str(), &bad), 2);
      EXPECT_EQ(bad, line);
    }
  }
}

TEST(FilterTest, NullTextAddsNoRuleAndLeavesTheCallersTextAlone) {
  CRelayServer relay;
  RelayServerProbe::ParseFilter(relay, FILTER_ALLOW_EXCEPT, nullptr);
  EXPECT_EQ(RelayServerProbe::FilterCount(relay), 0);
  // A writable array, so that a parser cutting the lines apart in place would leave a visible
  // change for the comparison below.
  char text[] = "10.0.0.1/8\r\n10.0.0.2";
  RelayServerProbe::ParseFilter(relay, FILTER_ALLOW_EXCEPT, text);
  EXPECT_STREQ(text, "10.0.0.1/8\r\n10.0.0.2");
}
