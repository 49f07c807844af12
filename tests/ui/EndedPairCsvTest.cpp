// The CSV form of ended pairs read back field by field, and the cause
// text of each end whole, whatever bytes a proxy sent.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "CsvReader.h"
#include "EndedPairCsv.h"
#include "EndedPairSample.h"
#include "ErrorText.h"

namespace {

// The system's wording of an error differs between platforms, so expected causes take it at run
// time instead of spelling it out.
std::string SystemWords(int error) {
  char text[256];
  SystemErrorText(error, text, sizeof text);
  return text;
}

// The header's names against one record's fields.
std::map<std::string, std::string> ReadBack(const ENDED_PAIR& ended, const PAIR_ROUTE& route) {
  // Header and record are parsed as one text, so each must end its own line with CR LF; a missing
  // line end makes ReadCsv return false or leaves other than two records.
  CsvRecords records;
  EXPECT_TRUE(ReadCsv(EndedPairCsvHeader() + EndedPairCsvRecord(ended, route), &records));
  std::map<std::string, std::string> fields;
  // The sizes must agree before the loop indexes both records by one counter. ASSERT macros need a
  // void function, so a mismatch is recorded here and an empty map goes back.
  if (records.size() != 2 || records[0].size() != records[1].size()) {
    ADD_FAILURE() << "records: " << records.size();
    return fields;
  }
  for (size_t i = 0; i < records[0].size(); ++i) fields[records[0][i]] = records[1][i];
  return fields;
}

// A comma, a quote or a line break, even a lone LF, calls for quotes around the field, and quotes
// inside are doubled. Empty text stays bare, not a pair of quotes.
TEST(UiEndedPairCsv, FieldsAreQuotedOnlyWhereTheyMustBe) {
  const struct {
    const char* text;
    const char* field;
  } rows[] = {
      {"", ""},
      {"127.0.0.1:80", "127.0.0.1:80"},
      {"a,b", "\"a,b\""},
      {"say \"no\"", "\"say \"\"no\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nend", "\"line\nend\""},
  };
  for (const auto& row : rows) EXPECT_EQ(CsvField(row.text), row.field) << row.text;
}

TEST(UiEndedPairCsv, CauseIsTheWholeErrorOfEachEnd) {
  // A status line that fills the record: none of it may be cut.
  std::string longLine = "HTTP/1.1 407 ";
  // One byte is left for the terminating zero: the prefix has 13 characters, so PAIR_DETAIL_SIZE -
  // 14 of 'x' follow.
  longLine.append(PAIR_DETAIL_SIZE - 1 - longLine.size(), 'x');
  const std::string longCause = longLine;
  // The same number reads differently by end: a failed connect with error 0 means an unresolved
  // name, while 91 from a proxy is a reply code without system words. Control bytes become \x1B or
  // \x0D, and a backslash becomes \x5C, so that real ones can't be mistaken for escapes. Quotes
  // and commas stay, since quoting them is left to CsvField.
  const struct {
    const char* name;
    ENDED_PAIR ended;
    std::string cause;
  } rows[] = {
      {"client closed", SampleEnded(PAIR_END_CLIENT_CLOSED), ""},
      {"connect refused", SampleEnded(PAIR_END_CONNECT_FAILED, ECONNREFUSED),
       std::to_string(ECONNREFUSED) + " " + SystemWords(ECONNREFUSED)},
      {"name not resolved", SampleEnded(PAIR_END_CONNECT_FAILED, 0), "name did not resolve"},
      {"reset", SampleEnded(PAIR_END_RESET, ECONNRESET), std::to_string(ECONNRESET) + " " + SystemWords(ECONNRESET)},
      {"status line with control bytes, a quote and a comma",
       SampleEnded(PAIR_END_PROXY_REFUSED, 0, "HTTP/1.0 403 \x1b[2J\"No\", go\\away\r"),
       "HTTP/1.0 403 \\x1B[2J\"No\", go\\x5Caway\\x0D"},
      {"long status line", SampleEnded(PAIR_END_PROXY_REFUSED, 0, longLine.c_str()), longCause},
      {"SOCKS reply code", SampleEnded(PAIR_END_PROXY_REFUSED, 91), "code 91"},
      {"filtered", SampleEnded(PAIR_END_FILTERED), ""},
  };
  for (const auto& row : rows) EXPECT_EQ(EndedPairCause(row.ended), row.cause) << row.name;
}

TEST(UiEndedPairCsv, RecordsReadBackWithExactNumbersAndUtcTime) {
  const PAIR_ROUTE direct{"127.0.0.1:8080", ""};
  std::map<std::string, std::string> fields = ReadBack(SampleEnded(PAIR_END_CLIENT_CLOSED), direct);
  const std::map<std::string, std::string> sample = {
      {"time_utc", "2026-12-19T03:40:00.123Z"}, {"pair", "1"}, {"client", "127.0.0.1:50000"},
      {"destination", "127.0.0.1:8080"}, {"route", "direct"}, {"proxy", ""}, {"remote", ""},
      {"protocol", "HTTP"}, {"end", "client closed"}, {"from_client", "1234"}, {"to_client", "5678"},
      {"duration_ms", "1200"}, {"error", ""}, {"cause", ""}};
  // Comparing whole maps also catches a column added, lost or renamed, which the single lookups
  // below would not.
  EXPECT_EQ(fields, sample);

  // Through a proxy that refused with a quote and a comma, by a name's
  // address the route does not show.
  const PAIR_ROUTE proxied{"example.com:80", "proxy.example:3128"};
  ENDED_PAIR refused = SampleEnded(PAIR_END_PROXY_REFUSED, 0, "HTTP/1.0 403 \"No\", go away");
  // The route is set by hand because the sample's own reads as direct.
  refused.route = PROXY_HTTPS;
  refused.remote = EndpointIPv4(ParseIPv4("192.0.2.7"), 3128);
  fields = ReadBack(refused, proxied);
  EXPECT_EQ(fields["route"], "CONNECT");
  EXPECT_EQ(fields["proxy"], "proxy.example:3128");
  EXPECT_EQ(fields["remote"], "192.0.2.7:3128");
  EXPECT_EQ(fields["end"], "proxy refused");
  EXPECT_EQ(fields["cause"], "HTTP/1.0 403 \"No\", go away");
  // The refusal came as a status line with error 0, so only the cause column tells of it.
  EXPECT_EQ(fields["error"], "");

  // Refused before it had a pair: nothing moved, no route taken.
  ENDED_PAIR filtered = SampleEnded(PAIR_END_FILTERED);
  // An id of 0 marks a client turned away before a pair existed; the sample's byte counts and
  // duration must then come out empty, not as numbers.
  filtered.id = 0;
  fields = ReadBack(filtered, direct);
  for (const char* empty : {"pair", "destination", "route", "protocol", "from_client", "to_client", "duration_ms"})
    EXPECT_EQ(fields[empty], "") << empty;
  EXPECT_EQ(fields["end"], "refused by the filter");
  EXPECT_EQ(fields["client"], "127.0.0.1:50000");

  // The error column holds the bare number, without the words that follow it in the cause.
  fields = ReadBack(SampleEnded(PAIR_END_CONNECT_FAILED, ECONNREFUSED), direct);
  EXPECT_EQ(fields["error"], std::to_string(ECONNREFUSED));
}

}  // namespace
