#include <gtest/gtest.h>

#include <string>

#include "Base64.h"

namespace {

std::string Encode(const std::string& text) {
  std::string out(Base64Length(static_cast<uint32_t>(text.size())), '?');
  uint32_t n = Base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<uint32_t>(text.size()), out.data());
  EXPECT_EQ(n, out.size());
  return out.substr(0, n);
}

}  // namespace

TEST(Base64Test, EncodesAsTheRfcSays) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // RFC 4648, section 10.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // RFC 7617's example credentials, and UTF-8 as it gives it.
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"test:123\xC2\xA3", "dGVzdDoxMjPCow=="},
      // The last two letters of the alphabet and every bit of a byte.
      {"\xFB\xEF\xBE", "++++"},
      {"\xFF\xFF\xFF", "////"},
      {std::string("\0\0\0", 3), "AAAA"},
      {std::string("\0", 1), "AA=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Encode(c.in), c.out);
  }
}

TEST(Base64Test, LengthOfTheLongestLogin) {
  // A user and a password of 255 bytes each and the colon between them.
  EXPECT_EQ(Base64Length(511), 684u);
  EXPECT_EQ(Encode(std::string(511, 'x')).size(), 684u);
}
