#include "http/utils/encoding_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

// Read as a browser reads the header: the last MIME type of the value decides.
TEST(EncodingUtilsTest, CharsetFromContentType) {
  const struct {
    const char* type;
    const char* charset;
  } cases[] = {
      {"text/html; charset=UTF-8", "UTF-8"},
      {"text/html; charset=\"UTF-8\"", "UTF-8"},
      {"text/html", ""},
      {"   ", ""},
      {"", ""},
      {"text/html; boundary=x", ""},
      // Quoted strings: their ";" and "," are text, "\" takes the next character as it is.
      {"text/html; foo=\"a;charset=utf-8\"; charset=utf-16", "utf-16"},
      {"text/html; foo=\"a\\\",charset=utf-8, text/plain\"; charset=gbk", "gbk"},
      {"text/html; charset=\"utf\\-16\"", "utf-16"},
      {"text/html; charset=\"koi8-r", "koi8-r"},                   // the quote never closed
      {"text/html; charset=\"koi8-r\"junk; charset=x", "koi8-r"},  // after the quote: skipped
      {"text/html;CHARSET='windows-1251'", "'windows-1251'"},      // no quote: a label no one knows
      // Several values: the last valid MIME type decides.
      {"text/html; charset=utf-8, text/html; charset=utf-16", "utf-16"},
      {"text/html; charset=utf-8, text/plain", ""},
      {"text/plain; charset=gbk, text/html", ""},
      {"text/html; charset=gbk, text/html", "gbk"},  // the same type keeps its charset
      {"text/html; charset=gbk, TEXT/Html; x=y", "gbk"},
      {"text/html; charset=gbk, x/x, text/html", ""},
      {"text/html; charset=a, text/html; charset=b, text/html", "a"},
      {"text/html; charset=gbk, , text/html", "gbk"},
      {"text/html; charset=gbk,", "gbk"},
      {", ,text/html; charset=gbk", "gbk"},
      {"text/html; charset=gbk, nonsense, text/ html, /x, t@t/x, text/html;", "gbk"},
      {"text/html; charset=gbk, */*", "gbk"},
      {"text/html; charset=gbk, */*; charset=utf-8", "gbk"},
      {"*/*; charset=utf-8", ""},
      // One MIME type: the first charset parameter counts; one with no value or a control
      // character in it is none.
      {"text/html; charset=gbk; charset=utf-8", "gbk"},
      {"text/html; charset=; charset=utf-8", "utf-8"},
      {"text/html; charset; charset=utf-8", "utf-8"},
      {"text/html; charset=a\x01z; charset=utf-8", "utf-8"},
      {"text/html; charset=\"\"; charset=utf-8", ""},
      {"text/html; charset =utf-8", ""},  // the name is "charset "
      // Case and blanks.
      {"TEXT/HTML; CharSet=UTF-16", "UTF-16"},
      {" \t text/html \t;\t charset=utf-16 \t", "utf-16"},
      {"text/html; charset= \"  utf-16 \"", "\"  utf-16 \""},  // unquoted: it starts with a blank
      {"text/html; charset=\" utf-16\t\"", "utf-16"},
      {"text /html; charset=utf-8", ""},
      {"text/html\r\n; charset=utf-8", "utf-8"},
      // A bare word is no parameter.
      {"text/html; utf-8", ""},
      {"text/html; cp_1251", ""},
      {"text/html; ISO-8859-5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(TEncodingUtils::GetCharsetFromContentType(c.type), c.charset);
  }
}

// Read as a browser reads a meta's content attribute.
TEST(EncodingUtilsTest, CharsetFromMetaContent) {
  const struct {
    const char* content;
    const char* charset;
  } cases[] = {
      {"text/html; charset=utf-8", "utf-8"},
      {"text/html;CHARSET=\"windows-1251\"", "windows-1251"},
      {"text/html; charset \t= 'koi8-r' ", "koi8-r"},
      {"text/html; charset=\" utf-16 \"", "utf-16"},
      {"text/html; charset=\"x;y z\"", "x;y z"},
      {"text/html; charset=utf-8; charset=gbk", "utf-8"},  // the first counts
      {"text/html; charset=gbk;x", "gbk"},
      {"text/html; charset=gbk x", "gbk"},
      {"x-charset-y; charset=gbk", "gbk"},  // "charset" with no "=" after it: read on
      {"charsetcharset=gbk", "gbk"},
      {"text/html; charset=\"utf-8", ""},  // an unmatched quote names nothing
      {"text/html; charset='utf-8\"", ""},
      {"text/html; charset=", ""},
      {"text/html; charset=  ", ""},
      {"text/html; charset", ""},
      {"text/html", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(TEncodingUtils::GetCharsetFromMetaContent(c.content), c.charset);
  }
}

// Read as a browser's prescan reads a page's first bytes.
TEST(EncodingUtilsTest, CharsetFromMetaTags) {
  const struct {
    const char* head;
    const char* charset;
  } cases[] = {
      {"<!DOCTYPE html><html><head><meta charset=\"windows-1251\">", "windows-1251"},
      {"<META CHARSET=KOI8-R>", "koi8-r"},
      {"<meta charset = \" koi8-r \">", "koi8-r"},
      {"<meta/charset=koi8-r>", "koi8-r"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">", "koi8-r"},
      {"<meta content='text/html; charset=koi8-r' http-equiv=content-type>", "koi8-r"},
      {"<meta content=\"text/html; charset=koi8-r\">", ""},  // no http-equiv
      {"<meta http-equiv=refresh content=\"charset=koi8-r\">", ""},
      // A charset attribute counts over a content before it; a content after one is not read.
      {"<meta http-equiv=content-type content=\"charset=koi8-r\" charset=windows-1251>",
       "windows-1251"},
      {"<meta charset=windows-1251 http-equiv=content-type content=\"charset=koi8-r\">",
       "windows-1251"},
      {"<meta charset=koi8-r charset=windows-1251>", "koi8-r"},  // the first of a name
      {"<meta charset=no-such-set><meta charset=koi8-r>", "koi8-r"},
      {"<meta charset=utf-16>", "utf-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      // What is no meta tag.
      {"<!-- <meta charset=koi8-r> --><meta charset=windows-1251>", "windows-1251"},
      {"<!--><meta charset=koi8-r>", "koi8-r"},
      {"<p title=\"<meta charset=koi8-r>\"><meta charset=windows-1251>", "windows-1251"},
      {"</p charset=koi8-r><?xml encoding=\"koi8-r\"?><meta charset=windows-1251>", "windows-1251"},
      {"<metax charset=koi8-r>", ""},
      {"<script>\"<meta charset=koi8-r>\"</script>", "koi8-r"},  // a browser's prescan too
      // Bytes that end inside a tag or a comment name nothing.
      {"<meta charset=koi8-r", ""},
      {"<meta charset=\"koi8-r", ""},
      {"<p title=\"x><meta charset=koi8-r>", ""},
      {"<!-- <meta charset=koi8-r>", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(TEncodingUtils::GetCharsetFromMetaTags(c.head), c.charset);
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
