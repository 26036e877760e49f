#include "engine/css/css_ident_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

TEST(CssIdentDecoderTest, ResolvesEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hover", "hover"},
      {"", ""},
      {"\\68 over", "hover"},
      {"\\68over", "hover"},
      {"\\41bc", "\xE4\x86\xBC"},  // U+41BC: "b" and "c" are hex digits too
      {"\\.a", ".a"},
      {"\\\\", "\\"},
      {"a\\", "a"},
      {"\\31 a", "1a"},
      {"\\41  B", "A B"},   // one whitespace is swallowed
      {"\\41\r\nB", "AB"},  // CR LF counts as one
      {"\\41\n\nB", "A\nB"},
      {"\\0", "\xEF\xBF\xBD"},  // U+FFFD
      {"\\D800 x", "\xEF\xBF\xBDx"},
      {"\\110000", "\xEF\xBF\xBD"},
      {"\\1234567",
       "\xEF\xBF\xBD"
       "7"},  // at most six digits
      {"\\10FFFF", "\xF4\x8F\xBF\xBF"},
      {"\\1F600", "\xF0\x9F\x98\x80"},
      {"\\e9", "\xC3\xA9"},
      {"caf\\\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xFF"
       "b"},
  };
  for (const auto& [text, decoded] : cases) {
    SCOPED_TRACE("text: " + text);
    EXPECT_EQ(DecodeIdent(text), decoded);
  }
}

}  // namespace
}  // namespace veq
