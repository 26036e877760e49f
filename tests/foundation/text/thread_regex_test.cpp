/*
 * Exercises TThreadRegex from creation through matching, replacing and splitting to its limits and
 * its use by several threads, and ends with the exception types. An expression is made in two
 * ways: Create records a failure in the object, while Compile raises it. After a failed Create, or
 * when a match runs into its limit, the calls tested here report no match or return the text
 * unchanged and do not throw.
 */
#include "foundation/text/thread_regex.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/exceptions.h"

namespace veq {
namespace {

TEST(ThreadRegexTest, BornInvalidAndUninitialised) {
  const TThreadRegex rx;
  EXPECT_TRUE(rx.Invalid());
  EXPECT_FALSE(rx.Initialized());
  // Without an expression nothing matches, so Replace hands its input back.
  EXPECT_FALSE(rx.IsMatch("anything"));
  EXPECT_EQ(rx.Replace("text", "x"), "text");
}

TEST(ThreadRegexTest, FailedCompileIsInvalidForGoodAndNeverRaises) {
  TThreadRegex rx;
  rx.Create("a(b");
  EXPECT_TRUE(rx.Invalid());
  // Initialized tells that Create was called, not that it succeeded. Together with Invalid it
  // separates a failed expression from one that was never set.
  EXPECT_TRUE(rx.Initialized());
  EXPECT_FALSE(rx.IsMatch("ab"));
  EXPECT_FALSE(rx.Match("ab").Success);
  EXPECT_TRUE(rx.Matches("ab").empty());
  EXPECT_EQ(rx.Replace("ab", "x"), "ab");
  EXPECT_EQ(rx.ReplaceWith("ab", [](const TRegexMatch&) { return "x"; }), "ab");
  // With no match to split at, the whole text is the single piece.
  EXPECT_EQ(rx.Split("ab"), std::vector<std::string>{"ab"});
}

TEST(ThreadRegexTest, CompileRaisesATypedError) {
  try {
    TThreadRegex::Compile("a(b");
    // Reached only if Compile returns, since a raised error skips it.
    FAIL() << "no error raised";
  } catch (const CustomVeqException& error) {
    // The error is caught through its base, yet ClassName gives the derived name.
    EXPECT_STREQ(error.ClassName(), "VeqRulesException");
    EXPECT_NE(std::string(error.what()).find("a(b"), std::string::npos);
  }
}

TEST(ThreadRegexTest, OptionsChangeMatching) {
  const struct {
    const char* pattern;
    TRegexOption options;
    const char* text;
    bool matches;
  } cases[] = {
      {"abc", TRegexOption::None, "xABCx", false},
      {"abc", TRegexOption::IgnoreCase, "xABCx", true},
      {"straße", TRegexOption::IgnoreCase, "STRAßE", true},
      {"^b", TRegexOption::None, "a\nb", false},
      {"^b", TRegexOption::MultiLine, "a\nb", true},
      {"a.b", TRegexOption::None, "a\nb", false},
      {"a.b", TRegexOption::SingleLine, "a\nb", true},
      {"x*", TRegexOption::None, "abc", true},
      {"x*", TRegexOption::NotEmpty, "abc", false},
      {"^.$", TRegexOption::None, "é", true},  // one character, two bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    TThreadRegex rx;
    rx.Create(c.pattern, c.options);
    // An invalid expression matches nothing, so without this check a pattern that failed to
    // compile would pass the rows that expect false.
    ASSERT_FALSE(rx.Invalid());
    // "x*" finds an empty match at the start of "abc". NotEmpty rules that out, and with no x in
    // the text nothing else is left.
    EXPECT_EQ(rx.IsMatch(c.text), c.matches);
  }
}

TEST(ThreadRegexTest, InvalidUtf8InTheSubjectNeverFailsAMatch) {
  TThreadRegex rx;
  rx.Create("ad[0-9]+");
  const std::string text = "\xff\xfe/x/\xc3(ad42\x80";
  EXPECT_TRUE(rx.IsMatch(text));
  EXPECT_EQ(rx.Match(text).Value, "ad42");
  // Only the match is replaced; the invalid bytes around it come through as they were.
  EXPECT_EQ(rx.Replace(text, "-"), "\xff\xfe/x/\xc3(-\x80");
}

TEST(ThreadRegexTest, MatchReportsGroupsByteOffsets) {
  const TThreadRegex rx = TThreadRegex::Compile("(\\w+)=(?<v>\\d+)?");
  const TRegexMatch m = rx.Match("é key=");
  ASSERT_TRUE(m.Success);
  // Index counts bytes: two for é and one for the space.
  EXPECT_EQ(m.Index, 3u);
  EXPECT_EQ(m.Value, "key=");
  // Entry 0 is the whole match, so two groups make three entries. A group that took no part keeps
  // its entry, with Success false, and the numbering does not shift.
  ASSERT_EQ(m.Groups.size(), 3u);
  EXPECT_EQ(m.Groups[1].Value, "key");
  EXPECT_FALSE(m.Groups[2].Success);
  EXPECT_EQ(rx.GroupCount(), 2);
  EXPECT_EQ(rx.GroupNumber("v"), 2);
  EXPECT_EQ(rx.GroupNumber("none"), -1);
  EXPECT_FALSE(rx.Match("nothing here").Success);
}

TEST(ThreadRegexTest, MatchesWalksNonOverlappingMatchesIncludingEmptyOnes) {
  const TThreadRegex digits = TThreadRegex::Compile("\\d+");
  const auto found = digits.Matches("a1b22c333");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[2].Value, "333");
  EXPECT_EQ(found[2].Index, 6u);

  const TThreadRegex maybe = TThreadRegex::Compile("x*");
  // After an empty match the walk moves on by a whole character. From offset 2 it goes to 4, past
  // both bytes of é; a step of one byte would stop inside the character.
  EXPECT_EQ(maybe.Matches("axé").size(), 4u);  // "", "x", "", "" around two-byte é
}

TEST(ThreadRegexTest, ReplaceExpandsGroupReferences) {
  const struct {
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"b", "abc", "[$0]", "a[b]c"},
      {"b", "abcb", "[$&]", "a[b]c[b]"},
      {"(\\d)(\\d)", "x12y34", "$2$1", "x21y43"},
      {"(a)|(b)", "ab", "<$1$2>", "<a><b>"},  // a group that took no part expands to nothing
      {"(?<n>\\d)", "a1", "${n}${1}", "a11"},
      {"(\\d)", "a1", "$12", "a12"},  // one digit when two name no group
      {"(\\d)", "a1", "$ and $x and ${", "a$ and $x and ${"},
      {"nomatch", "text", "$1", "text"},
      {"", "ab", "-", "-a-b-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.replacement);
    // A '$' that begins no reference is copied as it stands, which is why "$ and $x and ${" comes
    // out unchanged.
    EXPECT_EQ(TThreadRegex::Compile(c.pattern).Replace(c.text, c.replacement), c.expected);
  }

  std::string groups;
  for (int i = 1; i <= 12; ++i) groups += "(.)";
  const TThreadRegex twelve = TThreadRegex::Compile(groups);
  // Two digits are taken together when such a group exists: $12 is l, $1 is a and $10 is j. Read
  // one digit at a time, the result would be "a2aa0".
  EXPECT_EQ(twelve.Replace("abcdefghijkl", "$12$1$10"), "laj");
}

TEST(ThreadRegexTest, AMissingGroupLeavesTheTextAndTheExpressionUsable) {
  const TThreadRegex rx = TThreadRegex::Compile("(a)");
  // A reference to a group the expression lacks cancels the whole replacement and does not expand
  // to nothing.
  EXPECT_EQ(rx.Replace("aaa", "$2"), "aaa");
  EXPECT_EQ(rx.Replace("aaa", "${name}"), "aaa");
  EXPECT_FALSE(rx.Invalid());
  EXPECT_EQ(rx.Replace("aaa", "b$1"), "bababa");
}

TEST(ThreadRegexTest, ExpandReplacementDropsMissingGroups) {
  const TThreadRegex rx = TThreadRegex::Compile("(?<d>\\d)(x)?");
  const TRegexMatch match = rx.Match("a1b");
  // Unlike Replace, this call lets missing groups expand to nothing: $2 took no part, and $3 and
  // ${e} do not exist. The last '$' names nothing and stays.
  EXPECT_EQ(rx.ExpandReplacement(match, "[$1|$2|$3|${d}|${e}|$&|$]"), "[1|||1||1|$]");
  // There is no group 12, so this is group 1, which holds "1", followed by a literal 2.
  EXPECT_EQ(rx.ExpandReplacement(match, "$12"), "12");
}

TEST(ThreadRegexTest, ReplaceCountAndReplaceWith) {
  const TThreadRegex rx = TThreadRegex::Compile("o");
  EXPECT_EQ(rx.ReplaceCount("foo boo", "0", 2), "f00 boo");
  // A count of zero replaces nothing; a negative one sets no limit.
  EXPECT_EQ(rx.ReplaceCount("foo boo", "0", 0), "foo boo");
  EXPECT_EQ(rx.ReplaceCount("foo boo", "0", -1), "f00 b00");

  const TThreadRegex word = TThreadRegex::Compile("\\w+");
  const TThreadRegex inner =
      TThreadRegex::Compile("(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)");
  // The evaluator may itself use other expressions on this thread.
  EXPECT_EQ(word.ReplaceWith("ab cd",
                             [&](const TRegexMatch& m) {
                               // This runs while ReplaceWith is still walking its own matches, and
                               // inner has many groups where word has none. If the two shared
                               // match data, the second word would be lost or wrong.
                               inner.IsMatch("abcdefghijklmnopqrstuvwxyz");
                               return "<" + m.Value + ">";
                             }),
            "<ab> <cd>");
}

TEST(ThreadRegexTest, SplitKeepsEmptyPieces) {
  const TThreadRegex rx = TThreadRegex::Compile(",");
  // There is one more piece than there are matches: three commas give four pieces, the last one
  // empty.
  EXPECT_EQ(rx.Split("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(rx.Split("abc"), std::vector<std::string>{"abc"});
}

TEST(ThreadRegexTest, HostileExpressionHitsItsLimitAndStaysUsable) {
  const TThreadRegex rx = TThreadRegex::Compile("^(a+)+$");
  // The nested repeats can divide the run of a's in a huge number of ways, and the final '!' makes
  // every one of them fail.
  const std::string hostile = std::string(5000, 'a') + "!";
  EXPECT_FALSE(rx.IsMatch(hostile));
  EXPECT_EQ(rx.Replace(hostile, "x"), hostile);
  EXPECT_TRUE(rx.Matches(hostile).empty());

  // Hitting the limit ends that one call only; it does not mark the expression as invalid.
  EXPECT_FALSE(rx.Invalid());
  EXPECT_TRUE(rx.IsMatch("aaaa"));
  EXPECT_EQ(rx.Replace("aa", "x"), "x");

  // Deep recursion is bounded too.
  const TThreadRegex nested = TThreadRegex::Compile("(?:(a)|b)*c");
  // No c follows, so the group is repeated over 200000 characters in vain. The answer must be
  // false, not an exhausted stack.
  EXPECT_FALSE(nested.IsMatch(std::string(200000, 'a')));
  EXPECT_TRUE(nested.IsMatch("abc"));
}

TEST(ThreadRegexTest, SharedByManyThreads) {
  const TThreadRegex rx = TThreadRegex::Compile("(\\d+)-(\\d+)");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string a = std::to_string(t), b = std::to_string(i);
        // The numbers differ between threads, so match data leaking from one to another would show
        // as a wrong swap: thread 3 at step 7 must turn "x3-7y" into "x7-3y".
        if (rx.Replace("x" + a + "-" + b + "y", "$2-$1") != "x" + b + "-" + a + "y") ++wrong;
        if (!rx.IsMatch(a + "-" + b)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ThreadRegexTest, CopiesShareTheCompiledExpression) {
  TThreadRegex original = TThreadRegex::Compile("ab", TRegexOption::IgnoreCase);
  const TThreadRegex copy = original;
  // Create gives original a new expression and leaves the old one to the copy, which still ignores
  // case.
  original.Create("zz");
  EXPECT_TRUE(copy.IsMatch("AB"));
  EXPECT_FALSE(original.IsMatch("AB"));
}

TEST(ExceptionsTest, RulesExceptionIsCaughtAsItsBases) {
  try {
    throw VeqRulesException("bad rule: ||x^$foo");
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "bad rule: ||x^$foo");
    // The handler sees only std::exception, so the cast proves that CustomVeqException lies
    // between it and the thrown type.
    EXPECT_NE(dynamic_cast<const CustomVeqException*>(&error), nullptr);
  }
  const CustomVeqException base("x");
  EXPECT_STREQ(base.ClassName(), "CustomVeqException");
}

}  // namespace
}  // namespace veq
