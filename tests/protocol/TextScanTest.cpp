/*
 * Checks text scanning, bounded copying and number reading over pointer ranges, then a 16-byte
 * tail kept in front of a receive buffer. The scanning tests pin two limits at once: a range ends
 * at its end pointer or at an earlier NUL, whichever comes first. The tail tests build on the same
 * idea, since zero bytes in the tail mark the part that holds no text. Each test sets up its own
 * data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "TailWindow.h"
#include "TextScan.h"

namespace {

TEST(TextScan, FindStopsAtNulAndAtEnd) {
  // The CR LF pairs sit at offsets 2 and 7 with the NUL at 6, so a search from 3 meets the NUL
  // before the second pair, while one from 7 starts past it.
  const char text[] = "ab\r\ncd\0\r\n";
  const char* end = text + sizeof text - 1;
  EXPECT_EQ(FindText(text, end, "\r\n"), text + 2);
  EXPECT_EQ(FindText(text + 3, end, "\r\n"), nullptr) << "a match behind the NUL was taken";
  EXPECT_EQ(FindText(text + 7, end, "\r\n"), text + 7) << "a search starting behind a NUL runs to the next";
  EXPECT_EQ(FindText(text, text + 3, "\r\n"), nullptr) << "a match must lie wholly before end";
  EXPECT_EQ(FindText(text, text + 4, "\r\n"), text + 2);
}

// FindCrlf finds what FindText finds for CR LF, at every start and end.
TEST(TextScan, FindCrlfIsFindTextForCrlf) {
  // Texts with an inner NUL need an explicit length, because construction from a plain literal
  // would stop there. The lengths 10 and 8 also take in the literal's closing NUL.
  const std::string texts[] = {
      std::string("ab\r\ncd\0\r\n", 10), "\r\r\n\r", "\n\r\n", "a\rb\r", "\r\n",
      std::string("x\0y\rz\r\n", 8), "",
  };
  for (const std::string& text : texts) {
    const char* data = text.c_str();
    for (size_t from = 0; from <= text.size(); ++from) {
      // Starting at from includes empty ranges, and a range may also end between CR and LF, where
      // neither function may report a match.
      for (size_t to = from; to <= text.size(); ++to) {
        EXPECT_EQ(FindCrlf(data + from, data + to), FindText(data + from, data + to, "\r\n"))
            << "in [" << from << ", " << to << ") of a text of " << text.size() << " bytes";
      }
    }
  }
}

TEST(TextScan, FindNoCase) {
  const char text[] = "Host: a\r\nEXPECT: 100-Continue\r\n";
  const char* end = text + sizeof text - 1;
  EXPECT_EQ(FindTextNoCase(text, end, "\r\nexpect:"), text + 7);
  EXPECT_EQ(FindText(text, end, "\r\nexpect:"), nullptr);
}

TEST(TextScan, PrefixesAndWords) {
  EXPECT_TRUE(StartsWith("HTTP/1.1 200", "HTTP/1.1"));
  EXPECT_FALSE(StartsWith("http/1.1 200", "HTTP/1.1"));
  EXPECT_FALSE(StartsWith("HTTP", "HTTP/1.1")) << "the NUL ends the text";
  EXPECT_TRUE(StartsWithNoCase("+ok 2 messages", "+OK"));
  EXPECT_FALSE(StartsWithNoCase("+O", "+OK"));
  const char word[] = "Close";
  EXPECT_TRUE(EqualsNoCase(word, word + 5, "close"));
  EXPECT_FALSE(EqualsNoCase(word, word + 4, "close"));
  EXPECT_FALSE(EqualsNoCase(word, word + 5, "closed"));
}

TEST(TextScan, CopyCutsAndStopsAtNul) {
  // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc".
  char target[4];
  CopyText(target, sizeof target, "abcdef", 6);
  EXPECT_STREQ(target, "abc");
  CopyText(target, sizeof target, "a\0c", 3);
  EXPECT_STREQ(target, "a");
  CopyText(target, sizeof target, "abcdef", 2);
  EXPECT_STREQ(target, "ab");
}

struct NumberCase {
  const char* text;
  int base;
  int64_t value;
};

// Lengths of bodies over 4 GiB read whole; beyond the 64-bit range they clamp.
TEST(TextScan, ReadsNumbersLikeStrtoll) {
  const NumberCase cases[] = {
      {"100", 10, 100},
      {"  \t42abc", 10, 42},
      {"+7", 10, 7},
      {"-15", 10, -15},
      {"", 10, 0},
      {"abc", 10, 0},
      {"2147483648", 10, 2147483648LL},
      {"5368709120", 10, 5368709120LL},
      {"9223372036854775807", 10, INT64_MAX},
      {"9223372036854775808", 10, INT64_MAX},
      {"99999999999999999999999", 10, INT64_MAX},
      {"-2147483649", 10, -2147483649LL},
      {"-9223372036854775808", 10, INT64_MIN},
      {"-9223372036854775809", 10, INT64_MIN},
      {"-99999999999999999999999", 10, INT64_MIN},
      {"1f4", 16, 0x1f4},
      {"1F4;name=value", 16, 0x1f4},
      {"0x1f", 16, 0x1f},
      {"0X1f", 16, 0x1f},
      {"0xg", 16, 0},
      {" -a", 16, -10},
      {"80000000", 16, 0x80000000LL},
      {"140000000", 16, 0x140000000LL},
      {"7fffffffffffffff", 16, INT64_MAX},
      {"8000000000000000", 16, INT64_MAX},
      {"ffffffffffffffffffff", 16, INT64_MAX},
      {"zz", 16, 0},
  };
  for (const NumberCase& c : cases) {
    const char* end = c.text + std::strlen(c.text);
    // The end pointer excludes the terminator. Any base other than 10 goes to ReadHex, so a new
    // case can only use 10 or 16.
    int64_t got = c.base == 10 ? ReadDecimal(c.text, end) : ReadHex(c.text, end);
    EXPECT_EQ(got, c.value) << "text \"" << c.text << "\" base " << c.base;
  }
}

TEST(TextScan, NumberReadingStopsAtItsEnd) {
  const char text[] = "12345";
  EXPECT_EQ(ReadDecimal(text, text + 3), 123);
  EXPECT_EQ(ReadHex(text, text + 1), 1);
  const char hex[] = "0x5";
  EXPECT_EQ(ReadHex(hex, hex + 2), 0) << "\"0x\" without a digit inside the bound reads the 0";
}

// The tail must stay directly before data: the functions get only a pointer to data and reach the
// 16 bytes in front of it.
struct TailBuffer {
  char tail[16];
  char data[32];
};

TEST(TailWindow, KeepsTheLastSixteenBytesOfTheRun) {
  TailBuffer b{};
  std::memcpy(b.tail, "0123456789abcdef", 16);
  std::memcpy(b.data, "XYZ", 4);
  TailKeep(b.data, 3);
  // 16 old bytes and 3 new ones make 19, so the oldest three, "012", drop out.
  EXPECT_EQ(std::string(b.tail, 16), "3456789abcdefXYZ");
  EXPECT_STREQ(b.data, "XYZ");

  std::memcpy(b.data, "ABCDEFGHIJKLMNOPQRS", 20);
  TailKeep(b.data, 19);
  EXPECT_EQ(std::string(b.tail, 16), "DEFGHIJKLMNOPQRS");
  EXPECT_STREQ(b.data, "ABCDEFGHIJKLMNOPQRS");
}

TEST(TailWindow, SearchStartsAfterTheLastZeroByte) {
  TailBuffer b{};
  EXPECT_EQ(TailSearchStart(b.data), b.data) << "an empty tail";
  std::memcpy(b.tail + 13, "\r\n.", 3);
  EXPECT_EQ(TailSearchStart(b.data), b.data - 3);
  std::memset(b.tail, 'x', 16);
  EXPECT_EQ(TailSearchStart(b.data), b.data - 16);
  b.tail[10] = '\0';
  // The last zero is at index 10, so text starts at 11 and 16 - 11 = 5 bytes precede data.
  EXPECT_EQ(TailSearchStart(b.data), b.data - 5);
}

TEST(TailWindow, CrLfAcrossTheBoundary) {
  TailBuffer b{};
  std::memcpy(b.data, "\n", 2);
  EXPECT_FALSE(TailRunEndsWithCrlf(b.data, 1));
  b.tail[15] = '\r';
  EXPECT_TRUE(TailRunEndsWithCrlf(b.data, 1));
  std::memcpy(b.data, "ok\r\n", 5);
  EXPECT_TRUE(TailRunEndsWithCrlf(b.data, 4));
  EXPECT_FALSE(TailRunEndsWithCrlf(b.data, 3));
  // With no new bytes the run ends in the tail, whose last two bytes are a zero and CR.
  EXPECT_FALSE(TailRunEndsWithCrlf(b.data, 0));
}

}  // namespace
