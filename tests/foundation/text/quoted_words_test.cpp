#include "foundation/text/quoted_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/process_utils.h"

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

// Each word as written, and as bash reads it back: the same bytes.
TEST(QuotedWordsTest, ShellWordsReadBackWhole) {
  const struct {
    std::string word;
    std::string quoted;
  } cases[] = {
      {"", "''"},
      {"Tessaline 4", "'Tessaline 4'"},
      {"/home/o'brien/$HOME `x` \\", R"('/home/o'\''brien/$HOME `x` \')"},
      {"a\nb\x1b[2Jc\x7f", R"('a'$'\x0a''b'$'\x1b''[2Jc'$'\x7f''')"},
      {"\xc3\xa9t\xc3\xa9", "'\xc3\xa9t\xc3\xa9'"},  // UTF-8 stays as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(ShellWord(c.word), c.quoted);
    const TProcessResult read = TProcessUtils::ExecuteAndCapture(
        {"bash", "-c", "printf %s " + ShellWord(c.word)}, {}, 30000);
    EXPECT_EQ(read.ExitCode, 0);
    EXPECT_EQ(read.Output, c.word);
  }
}

}  // namespace
}  // namespace veq
