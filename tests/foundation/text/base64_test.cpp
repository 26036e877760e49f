#include "foundation/text/base64.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(Base64Test, Decodes) {
  const struct {
    const char* text;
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

}  // namespace
}  // namespace veq
