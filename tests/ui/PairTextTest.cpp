/*
 * Checks the text forms of sizes, rates, durations, addresses, ended pairs and open pairs, mostly
 * from tables of input and exact output. The one-line records are checked in two ways: against
 * whole expected strings, and by taking them apart with Fields() as a reader of the log would. The
 * helpers Ended, Refused and Via build records from one shared sample, whose fixed values recur in
 * the expected lines. Hostile host names and proxy replies go through the same functions, to show
 * that a record stays on one line of printable ASCII.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EndedPairSample.h"
#include "NameResolve.h"
#include "PairText.h"

namespace {

uint32_t Address(const char* dotted) { return ParseIPv4(dotted); }

// Below 10 the text has one decimal, from there on none, and the rounded value picks the form:
// 9949 is 9.9 kB, but 9950 rounds to 10 kB. The unit changes by the same rule, as 999.5 kB would
// round to 1000. UINT64_MAX shows that the largest unit needs no further step.
TEST(UiPairText, BytesChangeUnitWhereTheirTextWouldReachAThousand) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1234, "1.2 kB"},
      {9949, "9.9 kB"},
      {9950, "10 kB"},
      {99999, "100 kB"},
      {999499, "999 kB"},
      // Would print as "1000 kB".
      {999500, "1.0 MB"},
      {1234567, "1.2 MB"},
      {12345678, "12 MB"},
      {999999999, "1.0 GB"},
      {1000000000000ull, "1.0 TB"},
      {999499999999999ull, "999 TB"},
      {1000000000000000ull, "1.0 PB"},
      {1000000000000000000ull, "1.0 EB"},
      {UINT64_MAX, "18 EB"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(FormatBytes(row.bytes), row.text);
    // A rate is the same text with "/s" added, so one table serves both functions.
    EXPECT_EQ(FormatRate(row.bytes), std::string(row.text) + "/s");
  }
}

// The first group may be short, while the later ones keep their zeros, as 073 in the largest value
// does. No separator stands in front when the digits divide evenly, as in 123456.
TEST(UiPairText, DigitsAreGroupedByThreesFromTheRight) {
  const std::string thin = "\u2009";
  const struct {
    uint64_t value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1" + thin + "000"},
      {123456, "123" + thin + "456"},
      {2345678901ull, "2" + thin + "345" + thin + "678" + thin + "901"},
      {UINT64_MAX, "18" + thin + "446" + thin + "744" + thin + "073" + thin + "709" + thin + "551" +
                       thin + "615"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(GroupedDigits(row.value), row.text);
  }
}

// Seconds have a decimal only below 10, and a negative duration counts as 0. Smaller units are
// dropped and not rounded in, so 3599999 ms stays at 59 min 59 s. The largest input shows that no
// step overflows.
TEST(UiPairText, DurationsAreCutToTheirTwoLargestUnits) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {-5, "0 ms"},
      {0, "0 ms"},
      {999, "999 ms"},
      {1000, "1.0 s"},
      // Cut, not rounded: never "10.0 s" nor "60 s".
      {9999, "9.9 s"},
      {10000, "10 s"},
      {59999, "59 s"},
      {60000, "1 min 0 s"},
      {3599999, "59 min 59 s"},
      {3600000, "1 h 0 min"},
      {86399999, "23 h 59 min"},
      {86400000, "1 d 0 h"},
      {INT64_MAX, "106751991167 d 7 h"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.ms);
    EXPECT_EQ(FormatDuration(row.ms), row.text);
  }
}

TEST(UiPairText, AddressesAndNames) {
  EXPECT_EQ(EndpointText(EndpointIPv4(Address("127.0.0.1"), 50000)), "127.0.0.1:50000");
  EXPECT_EQ(EndpointText(EndpointIPv4(Address("255.255.255.255"), 65535)), "255.255.255.255:65535");
  EXPECT_EQ(EndpointText(EndpointIPv4(0, 0)), "0.0.0.0:0");
  // One number is tried both as a route and as a protocol, so most rows test two unrelated names.
  // Values outside a range fall back to its first name: 4 is no protocol and gives HTTP, and -1
  // gives direct.
  const struct {
    int32_t value;
    const char* route;
    const char* protocol;
  } cases[] = {
      {0, "direct", "HTTP"},       {1, "direct", "SMTP"},  {2, "HTTP proxy", "POP3"},
      {3, "CONNECT", "TCP"},       {4, "SOCKS4", "HTTP"},  {5, "SOCKS5", "HTTP"},
      {-1, "direct", "HTTP"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(RouteName(row.value), row.route);
    EXPECT_EQ(ProtocolName(row.value), row.protocol);
  }
}

// Quotes and backslashes are escaped as well, so that a value can stand between quotes and its end
// is simply the next quote. The limit counts source bytes: three line ends with a limit of 2 give
// two escapes of four characters and then the dots.
TEST(UiPairText, EscapingLeavesOnlyPrintableAsciiAndMarksACut) {
  const struct {
    const char* name;
    // A std::string, so that a case can carry a NUL inside; the length given to its constructor
    // keeps the bytes behind it.
    std::string text;
    size_t size;  // 0: the text's own length
    size_t limit;
    const char* escaped;
  } cases[] = {
      {"plain", "HTTP/1.0 403 Forbidden", 0, 80, "HTTP/1.0 403 Forbidden"},
      {"line end", "HTTP/1.1 502 Bad\r\nX: y", 0, 80, "HTTP/1.1 502 Bad\\x0D\\x0AX: y"},
      {"quote and backslash", "a\"b\\c", 0, 80, "a\\x22b\\x5Cc"},
      {"tab, DEL, escape", "\t\x7F\x1B[2J", 0, 80, "\\x09\\x7F\\x1B[2J"},
      {"bytes above ASCII", "\xC3\xA9\xFF", 0, 80, "\\xC3\\xA9\\xFF"},
      {"the text ends at its NUL", std::string("ab\0cd", 5), 0, 80, "ab"},
      {"the size ends a text without NUL", "abcdef", 3, 80, "abc"},
      {"cut at the limit", "abcdef", 0, 4, "abcd..."},
      {"exactly the limit is not cut", "abcd", 0, 4, "abcd"},
      {"a NUL right at the limit is no cut", std::string("abcd\0e", 6), 0, 4, "abcd"},
      {"the limit counts bytes before escaping", "\n\n\n", 0, 2, "\\x0A\\x0A..."},
      {"empty", "", 0, 80, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A case can pass fewer bytes than the text has, which shows that nothing beyond the given
    // size is used.
    size_t size = row.size != 0 ? row.size : row.text.size();
    EXPECT_EQ(EscapedText(row.text.data(), size, row.limit), row.escaped);
  }
}

// 2026-12-19T03:40:00.123Z
constexpr int64_t ENDED_AT = SAMPLE_ENDED_AT;

// The sample supplies the id, client, byte counts and duration that the expected lines spell out,
// so a change to it has to be made in those strings too.
ENDED_PAIR Ended(int32_t reason, int32_t error = 0, const char* detail = "") {
  return SampleEnded(reason, error, detail);
}

// A client turned away before it became a pair: there is no id, traffic or duration to report, and
// its line shrinks to time, client and ending.
ENDED_PAIR Refused(int32_t reason) {
  ENDED_PAIR e = Ended(reason);
  e.id = 0;
  e.protocol = 0;
  e.bytesFromClient = 0;
  e.bytesToClient = 0;
  e.durationMs = 0;
  return e;
}

// Takes its record by value, so it can wrap a fresh one inside a table row without changing
// another.
ENDED_PAIR Via(ENDED_PAIR e, int32_t route, int32_t protocol) {
  e.route = route;
  e.protocol = protocol;
  return e;
}

// The second member is the proxy, empty for a direct connection. The table below keeps references
// to these two, so they have to outlive it.
const PAIR_ROUTE DIRECT{"127.0.0.1:8080", ""};
const PAIR_ROUTE PROXIED{"127.0.0.1:8080", "127.0.0.1:1080"};

// The extra fields depend on the ending. A reset or a failed connect carries the error number and
// its text, while a refusing proxy gives either its reply as detail or a bare number, since that
// number is not an errno. The numbers 104 and 111 and their texts are those of Linux.
TEST(UiPairText, EachEndingHasItsLine) {
  const std::string pair =
      "2026-12-19T03:40:00.123Z pair=1 client=127.0.0.1:50000 dest=127.0.0.1:8080 ";
  const std::string counts = " from_client=1234 to_client=5678 duration_ms=1200";
  const std::string refused = "2026-12-19T03:40:00.123Z client=127.0.0.1:50000";
  const struct {
    ENDED_PAIR ended;
    const PAIR_ROUTE& route;
    std::string line;
  } cases[] = {
      {Ended(PAIR_END_CLIENT_CLOSED), DIRECT,
       pair + "route=direct protocol=HTTP" + counts + " end=\"client closed\""},
      {Via(Ended(PAIR_END_SERVER_CLOSED), PROXY_HTTP, PROTOCOL_HTTP), PROXIED,
       pair + "route=HTTP-proxy@127.0.0.1:1080 protocol=HTTP" + counts + " end=\"server closed\""},
      {Via(Ended(PAIR_END_TIMEOUT), PROXY_HTTPS, PROTOCOL_TCP), PROXIED,
       pair + "route=CONNECT@127.0.0.1:1080 protocol=TCP" + counts + " end=\"idle time-out\""},
      {Via(Ended(PAIR_END_RESET, 104), PROXY_SOCKS5, PROTOCOL_SMTP), PROXIED,
       pair + "route=SOCKS5@127.0.0.1:1080 protocol=SMTP" + counts +
           " end=\"reset\" error=104 error_text=\"Connection reset by peer\""},
      {Refused(PAIR_END_FILTERED), DIRECT, refused + " end=\"refused by the filter\""},
      {Refused(PAIR_END_OVER_LIMIT), PROXIED, refused + " end=\"over the limit\""},
      {Ended(PAIR_END_CONNECT_FAILED, 111), DIRECT,
       pair + "route=direct protocol=HTTP" + counts +
           " end=\"connect failed\" error=111 error_text=\"Connection refused\""},
      // The engine's 0: no errno to ask for, and none of this thread's own.
      {Ended(PAIR_END_CONNECT_FAILED, 0), DIRECT,
       pair + "route=direct protocol=HTTP" + counts +
           " end=\"connect failed\" error=0 error_text=\"name did not resolve\""},
      {Via(Ended(PAIR_END_PROXY_REFUSED, 0, "HTTP/1.0 403 Forbidden"), PROXY_HTTPS, PROTOCOL_HTTP),
       PROXIED,
       pair + "route=CONNECT@127.0.0.1:1080 protocol=HTTP" + counts +
           " end=\"proxy refused\" detail=\"HTTP/1.0 403 Forbidden\""},
      {Via(Ended(PAIR_END_PROXY_REFUSED, 91), PROXY_SOCKS4, PROTOCOL_POP3), PROXIED,
       pair + "route=SOCKS4@127.0.0.1:1080 protocol=POP3" + counts +
           " end=\"proxy refused\" error=91"},
      {Via(Ended(PAIR_END_STOPPED), PROXY_NONE, PROTOCOL_TCP), DIRECT,
       pair + "route=direct protocol=TCP" + counts + " end=\"stopped\""},
      {Ended(PAIR_END_CLOSED_BY_USER), DIRECT,
       pair + "route=direct protocol=HTTP" + counts + " end=\"closed by the user\""},
      {Ended(PAIR_END_NONE), DIRECT, pair + "route=direct protocol=HTTP" + counts + " end=\"ended\""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(PairEndText(row.ended.reason));
    // A pending error of the printing thread must not leak into the line.
    errno = 113;
    EXPECT_EQ(EndedPairLine(row.ended, row.route), row.line);
  }
}

// The line's fields, split where a parser would split them: blanks outside
// quotes. An empty map when the line is not key=value fields.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  // The time stamp comes first and has no key, so it is stored under one of its own. A line
  // without any blank cannot be a record.
  size_t i = line.find(' ');
  if (i == std::string::npos) return {};
  fields["time"] = line.substr(0, i);
  // At the top of each round, i stands on the blank before the next field. Anything else there,
  // such as text right behind a closing quote, makes the line malformed.
  while (i < line.size()) {
    if (line[i] != ' ') return {};
    size_t equals = line.find('=', i);
    if (equals == std::string::npos) return {};
    std::string key = line.substr(i + 1, equals - i - 1);
    size_t end;
    std::string value;
    if (equals + 1 < line.size() && line[equals + 1] == '"') {
      // The next quote ends the value without any look at escapes, which works because a quote
      // inside a value is written as \x22.
      end = line.find('"', equals + 2);
      if (end == std::string::npos) return {};
      value = line.substr(equals + 2, end - equals - 2);
      ++end;
    } else {
      end = line.find(' ', equals);
      if (end == std::string::npos) end = line.size();
      value = line.substr(equals + 1, end - equals - 1);
    }
    // A blank or quote in the key means that the value before it was not closed properly: in
    // "client=a b end=x" the second key would come out as "b end". A repeated key is refused as
    // well, since the map would hide it.
    if (key.empty() || key.find_first_of(" \"") != std::string::npos || fields.count(key) != 0)
      return {};
    fields[key] = value;
    i = end;
  }
  return fields;
}

// Line ends and tabs count as unprintable too, so a text that passes is also a single line.
bool PrintableAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// A proxy that answers with a 10 KB status line full of control bytes,
// quotes and backslashes, and settings whose host names hold blanks, quotes
// and line ends: each line stays one line of the same fields.
TEST(UiPairText, BytesFromOutsideNeverBreakALine) {
  std::string status = "HTTP/1.1 403 \"Forbidden\"\\ ";
  // Runs through the byte values from 1 to 255 and puts 1 where a 0 would fall, because a NUL
  // would end the detail early and leave the cut untested.
  for (int i = 0; status.size() < 10240; ++i) status += static_cast<char>(i % 256 == 0 ? 1 : i % 256);
  ENDED_PAIR cut = Via(Ended(PAIR_END_PROXY_REFUSED), PROXY_HTTPS, PROTOCOL_TCP);
  // As the engine keeps it: cut to its detail and NUL-terminated.
  std::memcpy(cut.detail, status.data(), sizeof cut.detail - 1);
  cut.detail[sizeof cut.detail - 1] = '\0';
  ENDED_PAIR full = cut;
  // And one that fills the detail without a NUL.
  std::memcpy(full.detail, status.data(), sizeof full.detail);

  // Blank, quote, line end, tab and backslash, all of which could split a field. Destination and
  // route are written without quotes, so even their blanks have to be escaped, whereas the quoted
  // detail keeps its own.
  const PAIR_ROUTE hostile{"ho st\"\r\n:80", "pro\txy\\\n:1080"};
  for (const ENDED_PAIR& ended : {cut, full}) {
    std::string line = EndedPairLine(ended, hostile);
    SCOPED_TRACE(line);
    EXPECT_TRUE(PrintableAscii(line));
    EXPECT_LT(line.size(), 1024u);
    auto fields = Fields(line);
    // The ten fields of a pair's line and the detail.
    ASSERT_EQ(fields.size(), 11u);
    EXPECT_EQ(fields["dest"], "ho\\x20st\\x22\\x0D\\x0A:80");
    EXPECT_EQ(fields["route"], "CONNECT@pro\\x09xy\\x5C\\x0A:1080");
    EXPECT_EQ(fields["end"], "proxy refused");
    EXPECT_EQ(fields["detail"].rfind("HTTP/1.1 403 \\x22Forbidden\\x22\\x5C ", 0), 0u);
    // Both records hold more than the line shows, with or without a closing NUL, so both have to
    // end in the mark of a cut.
    EXPECT_EQ(fields["detail"].substr(fields["detail"].size() - 3), "...");
  }
  // A very long host name, and one of 300 line ends that each grow to four characters. There is no
  // detail here, so ten fields remain.
  for (const std::string& name : {std::string(255, 'h') + ":65535", std::string(300, '\n')}) {
    std::string line = EndedPairLine(Ended(PAIR_END_CLIENT_CLOSED), {name, ""});
    EXPECT_TRUE(PrintableAscii(line));
    EXPECT_EQ(Fields(line).size(), 10u);
  }
}

TEST(UiPairText, EveryLineIsTheSameFieldsForItsEnding) {
  const char* pairKeys[] = {"time", "pair", "client", "dest", "route", "protocol",
                            "from_client", "to_client", "duration_ms", "end"};
  // Walks the endings by number, so it counts on their being consecutive from the first to the
  // last named here. A new one added behind the last needs a new upper bound.
  for (int32_t reason = PAIR_END_NONE; reason <= PAIR_END_CLOSED_BY_USER; ++reason) {
    bool refused = reason == PAIR_END_FILTERED || reason == PAIR_END_OVER_LIMIT;
    // Each pair gets an error number, also those whose ending must not print it; the count of
    // fields below would show a stray one.
    ENDED_PAIR ended = refused ? Refused(reason) : Ended(reason, 111);
    auto fields = Fields(EndedPairLine(ended, PROXIED));
    SCOPED_TRACE(PairEndText(reason));
    EXPECT_EQ(fields["end"], PairEndText(reason));
    if (refused) {
      EXPECT_EQ(fields.size(), 3u);
      EXPECT_EQ(fields["client"], "127.0.0.1:50000");
      continue;
    }
    for (const char* key : pairKeys) EXPECT_EQ(fields.count(key), 1u) << key;
    // Two fields for the number and its text, one for a proxy's bare number, and none for the
    // other endings.
    size_t errors = reason == PAIR_END_CONNECT_FAILED || reason == PAIR_END_RESET ? 2
                    : reason == PAIR_END_PROXY_REFUSED                           ? 1
                                                                                 : 0;
    EXPECT_EQ(fields.size(), std::size(pairKeys) + errors);
  }
}

TEST(UiPairText, DroppedRecordsAreCountedOnALineOfTheirOwn) {
  std::string line = DroppedPairsLine(ENDED_AT, 12);
  EXPECT_EQ(line, "2026-12-19T03:40:00.123Z dropped=12 note=\"records of ended pairs lost\"");
  // Time, count and note. The note contains blanks, so this also shows that it is quoted.
  EXPECT_EQ(Fields(line).size(), 3u);
}

// Byte counts, age and idle time start at zero, which is why the second row of the table below
// shows "0 B" and "0 ms" for those it does not set.
PAIR_INFO Open(uint64_t id, const char* client, uint16_t port, int32_t phase) {
  PAIR_INFO open{};
  open.id = id;
  open.client = EndpointIPv4(Address(client), port);
  open.protocol = PROTOCOL_TCP;
  open.route = PROXY_SOCKS5;
  open.phase = phase;
  return open;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // A last line without its line end is kept and marked, so that it stands out in the output of a
  // failure.
  if (start != text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}

// A column is as wide as its widest cell or its heading, plus two blanks: 12345 has five
// characters, so the clients start at offset 7. Durations are cut as elsewhere, and 90061000 ms, a
// day, an hour, a minute and a second, shows as 1 d 1 h. Without pairs the headings alone set the
// widths.
TEST(UiPairText, TheTableOfOpenPairsLinesUpItsColumns) {
  PAIR_INFO open[2] = {Open(3, "127.0.0.1", 50000, PAIR_PHASE_RELAYING),
                       Open(12345, "127.0.0.10", 65535, PAIR_PHASE_HALF_CLOSED)};
  open[0].bytesFromClient = 5;
  open[0].bytesToClient = 1234567;
  open[0].ageMs = 61000;
  open[0].idleMs = 1500;
  open[1].bytesFromClient = 999500;
  open[1].ageMs = 90061000;
  EXPECT_EQ(PairTable(open, 2, PROXIED),
            "pair   client            destination     route                  protocol  phase        "
            "from client  to client  age        idle\n"
            "3      127.0.0.1:50000   127.0.0.1:8080  SOCKS5@127.0.0.1:1080  TCP       relaying     "
            "5 B          1.2 MB     1 min 1 s  1.5 s\n"
            "12345  127.0.0.10:65535  127.0.0.1:8080  SOCKS5@127.0.0.1:1080  TCP       half-closed  "
            "1.0 MB       0 B        1 d 1 h    0 ms\n");
  EXPECT_EQ(PairTable(open, 0, PROXIED),
            "pair  client  destination  route  protocol  phase  from client  to client  age  idle\n");

  // However long the names from the settings, each line is one line of
  // printable ASCII and each column starts under its name.
  const PAIR_ROUTE hostile{std::string(300, 'h') + "\r\n\"x\":1", "p\tq:1"};
  std::vector<std::string> lines = Lines(PairTable(open, 2, hostile));
  ASSERT_EQ(lines.size(), 3u);
  const std::string& header = lines[0];
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(PrintableAscii(line));
    for (const char* column : {"client", "destination", "route", "protocol", "phase",
                               "from client", "to client", "age", "idle"}) {
      // Finds the first match, which is the right one for "client", as its column comes before
      // "from client" and "to client". The first column is not in the list, so the two characters
      // before the match always exist.
      size_t at = header.find(column);
      ASSERT_NE(at, std::string::npos);
      // Has to stop the test, as the next checks index the line at this offset.
      ASSERT_LT(at, line.size());
      EXPECT_NE(line[at], ' ') << column;
      EXPECT_EQ(line.substr(at - 2, 2), "  ") << column;
    }
  }
}

// The destination stays the final server even when a proxy is used, and the proxy part is empty
// when there is none.
TEST(UiPairText, TheRouteComesFromTheSettings) {
  RELAY_SETTINGS settings{};
  settings.addressOut = "127.0.0.1";
  settings.portOut = 8080;
  settings.proxyType = PROXY_NONE;
  settings.proxyHost = "";
  PAIR_ROUTE route = PairRouteOf(settings);
  EXPECT_EQ(route.destination, "127.0.0.1:8080");
  EXPECT_EQ(route.proxy, "");
  settings.proxyType = PROXY_SOCKS5;
  settings.proxyHost = "proxy.example";
  settings.proxyPort = 1080;
  route = PairRouteOf(settings);
  EXPECT_EQ(route.destination, "127.0.0.1:8080");
  EXPECT_EQ(route.proxy, "proxy.example:1080");
  // IPv6 literals in brackets, whether the setting has them or not.
  settings.addressOut = "2001:db8::1";
  settings.proxyHost = "[::1]";
  route = PairRouteOf(settings);
  EXPECT_EQ(route.destination, "[2001:db8::1]:8080");
  EXPECT_EQ(route.proxy, "[::1]:1080");
}

// The address a pair connected to is named where the route gives a host
// name, and left out where the route's literal says it already.
TEST(UiPairText, TheAddressANameGaveIsNamed) {
  // The bytes not listed are zero, so with the last one set to 1 this is 2001:db8::1.
  uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8};
  v6[15] = 1;
  const struct {
    const char* name;
    PAIR_ROUTE route;
    int32_t via;
    // The address the relay itself connected to. Through a proxy that is the proxy's, hence port
    // 1080 in the second case. An empty endpoint stands for a pair that never connected and adds
    // no field, even though the route holds a name.
    Endpoint remote;
    const char* field;  // nullptr: none
  } cases[] = {
      {"name, direct", {"web.example:8080", ""}, PROXY_NONE, EndpointIPv6(v6, 8080),
       " remote=[2001:db8::1]:8080 "},
      {"name of the proxy", {"web.example:8080", "proxy.example:1080"}, PROXY_SOCKS5,
       EndpointIPv4(ParseIPv4("10.0.0.7"), 1080), " remote=10.0.0.7:1080 "},
      {"literal", {"127.0.0.1:8080", ""}, PROXY_NONE, EndpointIPv4(ParseIPv4("127.0.0.1"), 8080),
       nullptr},
      {"IPv6 literal", {"[2001:db8::1]:8080", ""}, PROXY_NONE, EndpointIPv6(v6, 8080), nullptr},
      {"never connected", {"web.example:8080", ""}, PROXY_NONE, Endpoint{}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ENDED_PAIR ended = Via(Ended(PAIR_END_CLIENT_CLOSED), c.via, PROTOCOL_HTTP);
    ended.remote = c.remote;
    std::string line = EndedPairLine(ended, c.route);
    if (c.field != nullptr) {
      // The blanks on both sides of the expected text pin the whole field, so an address with
      // something added to it would not match.
      EXPECT_NE(line.find(c.field), std::string::npos) << line;
    } else {
      EXPECT_EQ(line.find("remote="), std::string::npos) << line;
    }
  }
}

}  // namespace
