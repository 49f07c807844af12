// A message's values put in its placeholders in one pass: a value that
// itself holds "%1" or "%2" (a filter line, a host name) stays as typed.
#include <gtest/gtest.h>

#include "MessageText.h"

namespace {

TEST(MessageText, ValuesGoInTheirPlaceholdersOnce) {
  struct CASE {
    const char* text;
    std::vector<std::string> values;
    const char* filled;
  } const cases[] = {
      {"Filter line %1: \"%2\" is bad.", {"3", "10.0.0.%1"}, "Filter line 3: \"10.0.0.%1\" is bad."},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%1%1", {"x"}, "xx"},
      {"100% of %1", {"it"}, "100% of it"},
      {"%3 has no value", {"a"}, "%3 has no value"},
      {"ends in %", {}, "ends in %"},
      {"%1 uses a value %2", {"first %2", "second"}, "first %2 uses a value second"},
  };
  for (const CASE& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FillPlaceholders(row.text, row.values), row.filled);
  }
  const MESSAGE_TEXT message{"Context", "Port %1 on %2", {"80", "::1"}};
  EXPECT_EQ(message.English(), "Port 80 on ::1");
  EXPECT_TRUE(MESSAGE_TEXT{}.Empty());
}

}  // namespace
