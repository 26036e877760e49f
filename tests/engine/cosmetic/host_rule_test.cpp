/*
 * Checks how a hosts-style line becomes a rule and which words pass as hostnames. Most tests walk
 * a table of inputs and expected results, and put the current input in the trace so that a failed
 * check names its case. The line tests rest on the word tests: a line is cut into words, an
 * address may lead and hostnames follow, while a word standing alone must be a registrable domain.
 */
#include "engine/cosmetic/host_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veq {
namespace {

using Strings = std::vector<std::string>;

// One bad hostname refuses the whole line: when a.example is followed by a full URL, the rule ends
// with no hostnames at all rather than with a.example alone. The address read before the failure
// is still reported.
TEST(HostRuleTest, ParsesLines) {
  struct Case {
    std::string line;
    bool invalid;
    std::string ip;
    Strings hostnames;
  };
  const std::vector<Case> cases = {
      {"0.0.0.0 ads.example", false, "0.0.0.0", {"ads.example"}},
      {"127.0.0.1 a.example b.example", false, "127.0.0.1", {"a.example", "b.example"}},
      {"127.0.0.1\ta.example \t b.example # blocked",
       false,
       "127.0.0.1",
       {"a.example", "b.example"}},
      {"::1 localhost", false, "::1", {"localhost"}},
      {"fe80::1%eth0 x.example", false, "fe80::1%eth0", {"x.example"}},
      {"0.0.0.0 ads_x.example", false, "0.0.0.0", {"ads_x.example"}},
      {"example.org", false, "0.0.0.0", {"example.org"}},
      {"example.co.uk", false, "0.0.0.0", {"example.co.uk"}},
      {"example.org # the whole site", false, "0.0.0.0", {"example.org"}},
      // A comment glued to a word drops that word.
      {"0.0.0.0 a.example#note", true, "", {}},
      {"0.0.0.0 Ads.Example", true, "0.0.0.0", {}},
      {"0.0.0.0 a.example:8080", true, "0.0.0.0", {}},
      {"0.0.0.0 a.example.", true, "0.0.0.0", {}},
      {"0.0.0.0 a.example http://b.example/", true, "0.0.0.0", {}},
      {"sub.example.org", true, "", {}},
      {"localhost", true, "", {}},
      {"org", true, "", {}},
      {"127.0.0.1", true, "", {}},
      {"ads.example 0.0.0.0", true, "", {}},
      {"999.1.1.1 a.example", true, "", {}},
      {"010.0.0.1 a.example", true, "", {}},
      {" \t ", true, "", {}},
      {"# 0.0.0.0 a.example", true, "", {}},
      {"", true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // With -1 for both the list id and the index, the rule keeps its own line, which the text
    // check below relies on, for refused lines too.
    const THostRule rule(c.line, -1, -1);
    EXPECT_EQ(rule.IsInvalid(), c.invalid);
    EXPECT_EQ(rule.GetIp(), c.ip);
    EXPECT_EQ(rule.GetHostnames(), c.hostnames);
    EXPECT_EQ(rule.GetText(), c.line);
  }
}

TEST(HostRuleTest, MatchesExactHostnames) {
  const THostRule rule("0.0.0.0 a.example b.example", 3, 40);
  // A rule that has a list id and an index keeps no copy of its text.
  EXPECT_EQ(rule.GetText(), "");
  EXPECT_EQ(rule.GetFilterListId(), 3);
  EXPECT_EQ(rule.GetRuleIndex(), 40);
  EXPECT_TRUE(rule.Match("a.example"));
  EXPECT_TRUE(rule.Match("b.example"));
  // Sub-domains are not covered, and case is not folded, so a caller has to pass the host in lower
  // case.
  EXPECT_FALSE(rule.Match("x.a.example"));
  EXPECT_FALSE(rule.Match("A.example"));
  EXPECT_FALSE(rule.Match(""));
}

TEST(HostRuleTest, SplitsLinesIntoWords) {
  struct Case {
    std::string line;
    Strings words;
  };
  // Runs of blanks and tabs yield no empty words. The cut at # also takes the word it touches, so
  // a.example#note vanishes whole while the words before it stay.
  const std::vector<Case> cases = {
      {"0.0.0.0 a.example b.example # note", {"0.0.0.0", "a.example", "b.example"}},
      {"0.0.0.0 a.example#note", {"0.0.0.0"}},
      {"  a \t\t b  ", {"a", "b"}},
      {"#a b", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitHostLine(c.line), c.words);
  }
}

TEST(HostRuleTest, ValidatesHostnames) {
  const std::string label63(63, 'a');
  const std::string longName = label63 + "." + label63 + "." + label63 + "." + std::string(63, 'b');
  // Four labels of 63 plus three dots make 255. The table's length cases rest on this figure, so
  // the test stops here if it is off.
  ASSERT_EQ(longName.size(), 255u);
  std::string wideLabel;
  // The label takes 126 bytes for 63 characters and must still pass, so the limit of 63 cannot be
  // counted in bytes; one more é makes it fail.
  for (int i = 0; i < 63; ++i) wideLabel += "\xC3\xA9";  // é, one UTF-16 unit each
  struct Case {
    std::string host;
    bool valid;
  };
  // A label starts with a letter or digit and ends with one; hyphens and underscores may stand
  // only between. One final dot is allowed, an empty label is not. The bücher literal is split in
  // two because the c after \xBC would otherwise be read as another hex digit.
  const std::vector<Case> cases = {
      {"example.org", true},
      {"a", true},
      {"0-a_b.example", true},
      {"example.org.", true},
      {"xn--bcher-kva.example", true},
      {"b\xC3\xBC"
       "cher.example",
       true},
      {longName, true},
      {longName + "b", false},
      {label63 + ".example", true},
      {label63 + "a.example", false},
      {"example." + label63, true},
      {"example." + label63 + "a", false},
      {wideLabel + ".example", true},
      {wideLabel + "\xC3\xA9.example", false},
      {"", false},
      {"Example.org", false},
      {"-a.example", false},
      {"_a.example", false},
      {".a.example", false},
      {"a-.example", false},
      {"a_.example", false},
      {"a..example", false},
      {"a.example-", false},
      {"a example", false},
      {"a.example:80", false},
      {"a/b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsValidHostname(c.host), c.valid);
  }
}

TEST(HostRuleTest, ExtractsHostnames) {
  struct Case {
    std::string text;
    std::optional<std::string> host;
  };
  // The result is in lower case, without user, port, brackets or final dots. A colon does not
  // prove a scheme: a.example:80 gives a.example, whereas data:text/plain,x has no host. An
  // unclosed bracket or a blank inside the scheme also gives none.
  const std::vector<Case> cases = {
      {"example.org", "example.org"},
      {"example.org.", "example.org"},
      {"https://user:pw@Example.org:8443/path?q#f", "example.org"},
      {"http://[::1]:8080/x", "::1"},
      {"http://[FE80::1]/", "fe80::1"},
      {"//cdn.example/x.js", "cdn.example"},
      {"  ws://a.example  ", "a.example"},
      {"chrome-extension://abc/x", "abc"},
      {"a.example/path", "a.example"},
      {"a.example:80", "a.example"},
      {"A.Example...", "a.example"},
      {"http:///a.example", "a.example"},
      {"data:text/plain,x", std::nullopt},
      {"ht tp://a.example/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExtractHostname(c.text), c.host);
  }
  EXPECT_TRUE(IsExactHostname("a.example"));
  EXPECT_TRUE(IsExactHostname("localhost"));
  // The three refused forms are ones that ExtractHostname would change: it lowers the case, drops
  // the final dot and strips the scheme.
  EXPECT_FALSE(IsExactHostname("A.example"));
  EXPECT_FALSE(IsExactHostname("a.example."));
  EXPECT_FALSE(IsExactHostname("http://a.example"));
}

TEST(HostRuleTest, RegistrableDomains) {
  struct Case {
    std::string word;
    bool registrable;
  };
  // A domain qualifies with exactly one label in front of its public suffix: example.co.uk does,
  // co.uk is only a suffix, and ads.example.org has a label too many. Upper case and a final dot
  // are refused, not normalised.
  const std::vector<Case> cases = {
      {"example.org", true}, {"example.co.uk", true}, {"ads.example.org", false},
      {"org", false},        {"co.uk", false},        {"127.0.0.1", false},
      {"localhost", false},  {"Example.org", false},  {"example.org.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(IsRegistrableDomainLine(c.word), c.registrable);
  }
}

}  // namespace
}  // namespace veq
