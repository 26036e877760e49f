// A UTF-16 page, by its byte-order mark or its header's charset, is edited in its own encoding:
// streamed in pieces that cut code units, surrogate pairs and the mark, it reads back as the page
// with the page scripts in it, the mark first; a page whose meta names UTF-16 is read as UTF-8.

#include "http/html/utf16_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cosmetic/cosmetic_rule.h"
#include "foundation/text/text_encoding.h"
#include "http/html/html_filter.h"
#include "http/html/stream_html_editor.h"
#include "http/transactions/filter_context.h"
#include "tests/http/html/fake_html_filter_host.h"

namespace veq {
namespace {

// The UTF-8 text in UTF-16 of that byte order.
std::string Utf16(std::string_view text, bool bigEndian) {
  std::string out;
  for (const char16_t unit : Utf8ToUtf16(text)) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

class Utf16PageTest : public ::testing::Test {
 protected:
  // The page streamed through a page filter in pieces of `piece` bytes.
  std::string Edit(const std::string& page, const std::string& charset, std::size_t piece) {
    host_.manager = false;
    auto filter = std::make_shared<THtmlFilter>(
        host_, "", TCosmeticRuleList{}, std::make_shared<TFilterContext>(),
        THtmlPageInfo{"page.example", "page.example", "https://page.example/", "page.example",
                      "browser", NF_NO_USER, true, true},
        "N0nce");
    TStreamHtmlEditor editor(filter, nullptr, {}, {}, charset);
    std::string output;
    for (std::size_t at = 0; at < page.size(); at += piece) {
      bool bypass = false;
      std::string edited;
      editor.ProcessChunk(std::string_view(page).substr(at, piece), bypass, edited);
      EXPECT_FALSE(bypass);
      output += edited;
    }
    std::string last;
    editor.Finish({}, last);
    return output + last;
  }

  test::FakeHtmlFilterHost host_;
};

const std::string kUtf16TestPage =
    "<!DOCTYPE html><html><head><title>\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80</title></head>"
    "<body><p>\xE6\x96\x87\xE5\xAD\x97</p></body></html>";

TEST_F(Utf16PageTest, AUtf16PageIsEditedInItsOwnEncodingAfterItsMark) {
  const struct {
    const char* charset;
    bool bigEndian;
    bool marked;
  } cases[] = {
      {"", false, true},        {"", true, true},           {"utf-16", false, true},
      {"utf-16", false, false}, {"UTF-16LE", false, false}, {"utf-16be", true, false},
      {"utf-16le", true, true},  // the mark decides over the header
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.charset) + (c.bigEndian ? " big-endian" : " little-endian") +
                   (c.marked ? " marked, pieces of " : ", pieces of ") + std::to_string(piece));
      const std::string mark = c.bigEndian ? "\xFE\xFF" : "\xFF\xFE";
      const std::string page = (c.marked ? mark : "") + Utf16(kUtf16TestPage, c.bigEndian);
      const std::string edited = Edit(page, c.charset, piece);
      ASSERT_EQ(edited.starts_with(mark), c.marked);
      const std::optional<std::string> text =
          Utf16BytesToUtf8(std::string_view(edited).substr(c.marked ? 2 : 0), c.bigEndian);
      ASSERT_TRUE(text);
      const std::size_t tags = text->find("<script src=\"//");
      const std::size_t end = text->find("</script>", tags);
      ASSERT_NE(tags, std::string::npos) << *text;
      EXPECT_EQ(tags, kUtf16TestPage.find("</head>")) << *text;
      EXPECT_EQ(text->substr(0, tags) + text->substr(end + 9), kUtf16TestPage);
    }
  }
}

TEST_F(Utf16PageTest, APageWhoseMetaNamesUtf16IsReadAsUtf8) {
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-16\"><title>t</title></head></html>";
  const std::string edited = Edit(page, "", 4096);
  EXPECT_NE(edited.find("<script src=\"//"), std::string::npos) << edited;
  EXPECT_TRUE(IsValidUtf8(edited));
}

TEST(Utf16Page, WhatIsUtf16) {
  using enum TUtf16Page::TOrder;
  EXPECT_EQ(TUtf16Page::Detect("\xFF\xFE", ""), LittleEndian);
  EXPECT_EQ(TUtf16Page::Detect("\xFE\xFF", "utf-16le"), BigEndian);
  EXPECT_EQ(TUtf16Page::Detect("\xEF\xBB", "utf-16"), std::nullopt);
  EXPECT_EQ(TUtf16Page::Detect("<h", "Unicode"), LittleEndian);
  EXPECT_EQ(TUtf16Page::Detect("<h", "utf-8"), std::nullopt);
  // An unpaired surrogate and a byte left at the end read as U+FFFD, as a browser reads them.
  TUtf16Page page(LittleEndian);
  EXPECT_EQ(page.Decode(std::string("\x00\xD8\x41\x00\x42", 5), true),
            "\xEF\xBF\xBD"
            "A\xEF\xBF\xBD");
}

}  // namespace
}  // namespace veq
