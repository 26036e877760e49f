/*
 * Runs ReadFilterHeader and HomepageMarkup over two tables of cases, with SCOPED_TRACE naming the
 * case in a failure. The first table fixes how a list's text becomes the five header fields, the
 * second which home pages become links and what is taken out of the others. Both work on plain
 * strings, so no widget or service is needed.
 */
#include "gui/filters/filter_header.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

TEST(FilterHeaderTest, ReadsTheHeaderLines) {
  const struct {
    const char* name;
    const char* text;
    // The values stand in the order Title, Homepage, Description, License, Version, so the first
    // case expects "My List" first and "1.2" fifth.
    TFilterHeader expected;
  } cases[] = {
      {"format line first",
       "[Adblock Plus 2.0]\n! Title:  My List \n! Version: 1.2\n",
       {"My List", "", "", "", "1.2"}},
      {"no blank after the mark, key in capitals", "!TITLE: Name\r\n", {"Name", "", "", "", ""}},
      {"all keys",
       "! title: T\n! homepage: https://a.example/\n! description: D\n"
       "! license: MIT\n! version: 3\n",
       {"T", "https://a.example/", "D", "MIT", "3"}},
      {"a blank line ends the header", "\n! Title: Late\n", {"", "", "", "", ""}},
      {"a line of blanks ends it too", "! Title: A\n \t\n! Version: 2\n", {"A", "", "", "", ""}},
      {"rules are skipped, the header goes on",
       "||ads.example^\n! Title: After\n",
       {"After", "", "", "", ""}},
      {"a later key wins", "! Title: One\n! Title: Two\n", {"Two", "", "", "", ""}},
      {"the value is after the first colon",
       "! Homepage: https://x.example:8080/p\n",
       {"", "https://x.example:8080/p", "", "", ""}},
      {"unknown keys are left out", "! Expires: 4 days\n! Checksum: abc\n", {"", "", "", "", ""}},
      {"empty text", "", {"", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFilterHeader header = ReadFilterHeader(c.text);
    EXPECT_EQ(header.Title, c.expected.Title);
    EXPECT_EQ(header.Homepage, c.expected.Homepage);
    EXPECT_EQ(header.Description, c.expected.Description);
    EXPECT_EQ(header.License, c.expected.License);
    EXPECT_EQ(header.Version, c.expected.Version);
  }
}

TEST(FilterHeaderTest, OnlyWebAddressesWithoutMarkupBecomeLinks) {
  const struct {
    const char* homepage;
    std::string expected;
  } cases[] = {
      {"https://lists.example/", R"(<a href="https://lists.example/">https://lists.example/</a>)"},
      {"HTTP://lists.example", R"(<a href="HTTP://lists.example">HTTP://lists.example</a>)"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {R"(https://a.example/"><a href="https://evil.example">x)",
       "https://a.example/a href=https://evil.examplex"},
      {"lists.example <b>", "lists.example b"},
      {"ftp://lists.example/", "ftp://lists.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.homepage);
    EXPECT_EQ(HomepageMarkup(c.homepage), c.expected);
  }
}

}  // namespace
}  // namespace veq
