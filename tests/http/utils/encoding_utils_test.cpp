#include "http/utils/encoding_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

TEST(EncodingUtilsTest, CharsetFromContentType) {
  const struct {
    const char* type;
    const char* charset;
  } cases[] = {
      {"text/html; charset=UTF-8", "UTF-8"},
      {"text/html; charset=\"UTF-8\"", "UTF-8"},
      {"text/html;CHARSET='windows-1251'", "windows-1251"},
      {"text/html; charset=utf-8, text/plain", "utf-8"},
      {"text/html; utf-8", "utf-8"},      // a bare parameter: the second pass
      {"text/html; cp_1251", "cp_1251"},  // "cp" and more
      {"text/html; ISO-8859-5", "ISO-8859-5"},
      {"text/html; cp", ""},
      {"text/html; boundary=x", ""},
      {"text/html", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(TEncodingUtils::GetCharsetFromContentType(c.type), c.charset);
  }
}

TEST(EncodingUtilsTest, GetEncodingResolvesNamesAndCodePages) {
  const TEncoding fallback = TEncoding::Utf8();
  const struct {
    const char* name;
    bool created;
    std::string bytes;  // "\xCF\xF0\xE8" in the resolved encoding
    std::string text;
  } cases[] = {
      {"windows-1251", true, "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"cp_1251", true, "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},  // by the code-page pattern
      {"CP-1251", true, "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"koi8-r", true, "\xF0\xD2\xC9", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"utf-8", true, "\xC3\xA9", "\xC3\xA9"},
      {"", false, "\xC3\xA9", "\xC3\xA9"},
      {"no-such-charset", false, "\xC3\xA9", "\xC3\xA9"},
      {"cp0", false, "\xC3\xA9", "\xC3\xA9"},
      {"cp99999999999999999999", false, "\xC3\xA9", "\xC3\xA9"},
      {"utf-8//IGNORE", false, "\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool created = !c.created;
    const TEncoding encoding = TEncodingUtils::GetEncoding(c.name, fallback, created);
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(encoding.Decode(c.bytes), c.text);
    if (!c.created) {
      EXPECT_EQ(encoding, fallback);
    }
  }
  bool created = false;
  const TEncoding fromType =
      TEncodingUtils::GetEncodingContentType("text/html; charset=cp1251", fallback, created);
  EXPECT_TRUE(created);
  EXPECT_EQ(fromType.Decode("\xCF"), "\xD0\x9F");
}

TEST(EncodingUtilsTest, EncodingIsStrict) {
  const TEncoding utf8 = TEncoding::Utf8();
  EXPECT_EQ(utf8.Decode("a\xFF"), std::nullopt);
  EXPECT_EQ(utf8.Encode("a\xFF"), std::nullopt);
  const std::optional<TEncoding> latin1 = TEncoding::FromCharset("ISO-8859-1");
  ASSERT_TRUE(latin1.has_value());
  EXPECT_EQ(latin1->Encode("\xE2\x82\xAC"), std::nullopt);  // no euro sign in it
  EXPECT_EQ(TEncoding::HeaderLatin1().Encode("\xE2\x82\xAC"), "?");
  EXPECT_EQ(TEncoding::HeaderLatin1().Decode("\xFF"), "\xC3\xBF");
  EXPECT_EQ(TEncoding::FromCodePage(0), std::nullopt);
  EXPECT_EQ(TEncoding::FromCodePage(65001), TEncoding::FromCharset("UTF-8"));
}

TEST(EncodingUtilsTest, SingleByteSupportAndTheObjectForm) {
  EXPECT_TRUE(TEncodingUtils::IsSingleByteSupported(TEncoding::Utf8()));
  EXPECT_TRUE(TEncodingUtils::IsSingleByteSupported(*TEncoding::FromCharset("windows-1251")));
  EXPECT_FALSE(TEncodingUtils::IsSingleByteSupported(*TEncoding::FromCodePage(1200)));
  const std::optional<TEncoding> ebcdic = TEncoding::FromCharset("IBM037");
  ASSERT_TRUE(ebcdic);
  EXPECT_FALSE(TEncodingUtils::IsSingleByteSupported(*ebcdic));  // two bytes, not "<a"

  const TEncodingUtils named("cp_1251", TEncoding::Utf8());
  EXPECT_EQ(named.Encoding(), *TEncoding::FromCodePage(1251));
  const TEncodingUtils unknown("nothing", TEncoding::HeaderLatin1());
  EXPECT_EQ(unknown.Encoding(), TEncoding::HeaderLatin1());
  const TEncodingUtils wrapped(TEncoding::Utf8());
  EXPECT_EQ(wrapped.Encoding(), TEncoding::Utf8());
}

}  // namespace
}  // namespace veq
