/*
 * Checks the text made from a system error code and the reports that join it to a message. A
 * pending error set through SetLastErrorCode is shared state: code 0 falls back on it, so tests
 * set it before the calls that depend on it. The expected numbers and wording are those of Linux.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ErrorText.h"
#include "RelayFixture.h"

TEST(ErrorReportTest, ErrorTextByCode) {
  struct Case {
    int code;
    int pendingError;
    const char* expected;
  };
  const Case cases[] = {
      {EADDRINUSE, 0, "98 Address already in use"},
      {0, 0, "Unspecified error"},
      {0, ECONNREFUSED, "111 Connection refused"},  // 0 takes the pending error
      {-5, 0, "Unspecified error"},
      {123456, 0, "123456 "},  // no system text: nothing after the number
  };
  for (const Case& c : cases) {
    char text[256];
    SetLastErrorCode(c.pendingError);
    GetErrorText(text, sizeof text, c.code);
    EXPECT_STREQ(text, c.expected) << c.code;
  }
}

TEST(ErrorReportTest, ErrorTextIsCutToItsBuffer) {
  // Room for seven characters and the closing NUL.
  char text[8];
  GetErrorText(text, sizeof text, EADDRINUSE);
  EXPECT_STREQ(text, "98 Addr");
  GetErrorText(text, 4, 0);
  EXPECT_STREQ(text, "Uns");
}

TEST(ErrorReportTest, ReportComposesMessageAndErrorText) {
  test::InstallReportCapture();
  // Discards reports left from earlier, so that the indexes below start at this test's first.
  test::TakeReports();
  CRelayServer::ReportError("bind() failed", "Listen", EADDRINUSE);
  SetLastErrorCode(0);
  CRelayServer::ReportLastError("__xmalloc() failed", "Listen");
  SetLastErrorCode(ENOMEM);
  CRelayServer::ReportLastError("Failed to create listen socket", "Listen");
  std::string longMessage(1100, 'm');
  CRelayServer::ReportError(longMessage.c_str(), "Handle", EADDRINUSE);

  auto reports = test::TakeReports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].caption, "Listen");
  EXPECT_EQ(reports[0].text, "bind() failed: 98 Address already in use");
  EXPECT_EQ(reports[1].text, "__xmalloc() failed: Unspecified error");
  EXPECT_EQ(reports[2].text, "Failed to create listen socket: 12 Cannot allocate memory");
  EXPECT_EQ(reports[3].caption, "Handle");
  // The message alone exceeds the limit of 1023 characters, so its error text is lost entirely.
  EXPECT_EQ(reports[3].text, longMessage.substr(0, 1023));
}
