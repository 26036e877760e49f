/*
 * Checks Base64 decoding and encoding with tables, including a round trip through both. Decoding
 * accepts missing padding and line breaks but answers nullopt for malformed text.
 */
#include "foundation/text/base64.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(Base64Test, Decodes) {
  const struct {
    const char* text;
    // Binary values are built with an explicit length, since a zero byte would otherwise end the
    // string early. An empty text decodes to an empty string, which is different from nullopt.
    std::optional<std::string> expected;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg", "foob"},  // padding left off
      {"Zm9v\r\nYmFy", "foobar"},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"AAE=", std::string("\x00\x01", 2)},
      {"Zm9vY", std::nullopt},  // a lone sextet holds no byte
      {"Zg=a", std::nullopt},
      {"Zg===", std::nullopt},
      {"Z===", std::nullopt},
      {"Zm9v-_", std::nullopt},  // the URL alphabet is not this one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.expected);
  }
}

TEST(Base64Test, EncodesWithPaddingAndRoundTrips) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\x00\x01", 2), "AAE="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    // Decoding what was just encoded must give back the same bytes, zero bytes included.
    EXPECT_EQ(DecodeBase64(EncodeBase64(c.bytes)), c.bytes);
  }
}

}  // namespace
}  // namespace veq
