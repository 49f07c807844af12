/*
 * Runs a table of ended pairs, ordinary ends first, through one failure tally and checks after
 * each that only the failed ones change its count and last text.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "EndedPairSample.h"
#include "FailureTally.h"

namespace {

struct FAILURE_CASE {
  ENDED_PAIR ended;
  bool failed;
  // Compared only where `failed` is true, so the ordinary ends leave it null.
  const char* text;
};

TEST(FailureTallyTest, CountsTheFailedEndsAndNamesTheLast) {
  // The 111 and 104 in the texts are Linux's values of ECONNREFUSED and ECONNRESET.
  const FAILURE_CASE cases[] = {
      {SampleEnded(PAIR_END_CLIENT_CLOSED), false, nullptr},
      {SampleEnded(PAIR_END_SERVER_CLOSED), false, nullptr},
      {SampleEnded(PAIR_END_TIMEOUT), false, nullptr},
      {SampleEnded(PAIR_END_STOPPED), false, nullptr},
      {SampleEnded(PAIR_END_CLOSED_BY_USER), false, nullptr},
      {SampleEnded(PAIR_END_CONNECT_FAILED, ECONNREFUSED), true, "connect failed, 111 Connection refused"},
      {SampleEnded(PAIR_END_CONNECT_FAILED, 0), true, "connect failed, name did not resolve"},
      {SampleEnded(PAIR_END_RESET, ECONNRESET), true, "reset, 104 Connection reset by peer"},
      {SampleEnded(PAIR_END_PROXY_REFUSED, 0, "HTTP/1.1 407 Proxy Authentication Required"), true,
       "proxy refused, HTTP/1.1 407 Proxy Authentication Required"},
      {SampleEnded(PAIR_END_PROXY_REFUSED, 91), true, "proxy refused, code 91"},
      // A proxy's bytes are escaped before they are shown.
      {SampleEnded(PAIR_END_PROXY_REFUSED, 0, "HTTP/1.1 403 \x1b[2J"), true,
       "proxy refused, HTTP/1.1 403 \\x1B[2J"},
      {SampleEnded(PAIR_END_FILTERED), true, "refused by the filter"},
      {SampleEnded(PAIR_END_OVER_LIMIT), true, "over the limit"},
  };
  // Shared by all rows, so the expected count runs on: 0 through the five ordinary ends, 1 after
  // the refused connect, 8 after the last row.
  CFailureTally tally;
  uint64_t failed = 0;
  for (const FAILURE_CASE& c : cases) {
    SCOPED_TRACE(PairEndText(c.ended.reason));
    EXPECT_EQ(IsFailedEnd(c.ended.reason), c.failed);
    // Copied before Note, to compare with afterwards.
    const std::string before = tally.Last();
    tally.Note(c.ended);
    if (c.failed) {
      ++failed;
      EXPECT_EQ(FailureText(c.ended), c.text);
      EXPECT_EQ(tally.Last(), c.text);
    } else {
      EXPECT_EQ(tally.Last(), before);
    }
    EXPECT_EQ(tally.Count(), failed);
  }
  // By now the tally holds 8 and "over the limit", so both checks below need Reset to have cleared
  // something.
  tally.Reset();
  EXPECT_EQ(tally.Count(), 0u);
  EXPECT_EQ(tally.Last(), "");
}

}  // namespace
