#include "foundation/text/quoted_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veq {
namespace {

using Words = std::vector<std::string>;

TEST(QuotedWordsTest, SplitsAsUnitFilesAndDesktopEntriesQuote) {
  const struct {
    const char* line;
    bool percentPairs;
    Words words;
  } cases[] = {
      {"", false, {}},
      {" \t ", false, {}},
      {"/usr/bin/prog  --flag\targ", false, {"/usr/bin/prog", "--flag", "arg"}},
      {"\"/opt/My App/run\" %U", false, {"/opt/My App/run", "%U"}},
      {"a\"b c\"d", false, {"ab cd"}},  // quotes join the text around them
      {"\"\"", false, {""}},            // an empty quoted word is a word
      {"\"say \\\"hi\\\" \\\\\"", false, {"say \"hi\" \\"}},
      {"\"unclosed part", false, {"unclosed part"}},
      {"\"trailing\\", false, {"trailing\\"}},
      {"\"100%%\" 100%%", true, {"100%", "100%%"}},  // pairs only inside quotes
      {"\"100%%\"", false, {"100%%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitQuotedWords(c.line, c.percentPairs), c.words);
  }
}

}  // namespace
}  // namespace veq
