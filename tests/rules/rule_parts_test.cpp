/*
 * Checks how one line of a filter list is classified as a network, cosmetic or host rule and where
 * its parts begin and end. ParseRuleParts fills a record of flags and offsets into its Text, and
 * DescribeParts flattens that record into one string, so a table row compares kind, flags and
 * ranges at once. FindCosmeticMarker and FindDomainOption are also called directly, to pin down
 * positions and range limits. The last test stores a parsed record in TIndexedRuleParts and reads
 * it back after the scanned line is gone.
 */
#include "rules/rule_parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rules/indexed_rule_parts.h"

namespace veq {
namespace {

// The end offset is excluded. The brackets keep empty ranges and stray blanks visible, as in
// "options[]" or "domains[ a.example]".
std::string Range(const TRuleParts& p, int start, int end) {
  return "[" + std::string(p.Text.substr(start, end - start)) + "]";
}

// The parts of a line as one readable text.
std::string DescribeParts(std::string_view line, bool ignoreCosmetic = false,
                          bool ignoreHost = false) {
  TRuleParts p;
  // A rejected line leaves no ranges to read, so it is reported before any of them is touched.
  if (!ParseRuleParts(line, p, ignoreCosmetic, ignoreHost)) return "none";
  std::string out;
  switch (p.Kind) {
    case TRuleKind::rkNetwork:
      out = "network";
      break;
    case TRuleKind::rkCosmetic:
      // The number tells the marker families apart: in the table below "##" and "#?#" give 0,
      // "#$#" gives 1, "#%#" gives 2 and "$$" gives 3.
      out = "cosmetic" + std::to_string(p.MarkerType);
      break;
    case TRuleKind::rkHost:
      out = "host";
      break;
  }
  if (p.IsException) out += " exception";
  // Host lines carry no pattern. The other kinds print it even when empty, so "##.banner" shows
  // "pattern[]".
  if (p.Kind != TRuleKind::rkHost) out += " pattern" + Range(p, p.PatternStart, p.PatternEnd);
  // The flags decide whether a part is shown, not the length of its range: "ads$" has options that
  // are empty, while "||ads.example^" has none. Likewise "ads$domain=" has options but no domains.
  if (p.HasOptions) out += " options" + Range(p, p.OptionsStart, p.OptionsEnd);
  if (p.HasAddress) out += " address" + Range(p, p.AddressStart, p.AddressEnd);
  if (p.HasDomains) out += " domains" + Range(p, p.DomainsStart, p.DomainsEnd);
  if (p.Kind == TRuleKind::rkCosmetic) {
    out += " marker" + Range(p, p.MarkerStart, p.MarkerEnd);
    out += " content" + Range(p, p.ContentStart, p.ContentEnd);
  }
  return out;
}

// The minimum length applies after trimming: "  abc" with a tab behind it is rejected like "abc",
// while "abcd" is a rule. A domain range in a network rule lies inside the options range and runs
// to the next unescaped comma, so "domain=a\,b.example,script" yields "a\,b.example" with the
// backslash still in it.
TEST(RulePartsTest, ClassifiesLines) {
  // In cosmetic rules with a modifier block, the pattern range spans the block and the names after
  // it, while the domain range holds names only. "[$path=/page]example.org##.ad" has its domains
  // behind the block; "[$domain=a.com|b.com,path=/x]##.ad" has them inside it.
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      // comments and lines too short
      {"! comment", "none"},
      {"  !||ads.example^", "none"},
      {"abc", "none"},
      {"  abc\t", "none"},
      {"abcd", "network pattern[abcd]"},
      {"", "none"},
      {"   ", "none"},
      {"# a comment without a marker", "none"},
      // cosmetic markers
      {"example.com##.ad",
       "cosmetic0 pattern[example.com] domains[example.com] marker[##] content[.ad]"},
      {"##.banner", "cosmetic0 pattern[] marker[##] content[.banner]"},
      {"example.com#@#.ad",
       "cosmetic0 exception pattern[example.com] domains[example.com] marker[#@#] content[.ad]"},
      {"#@#.ad", "cosmetic0 exception pattern[] marker[#@#] content[.ad]"},
      {"a.org,b.org#?#div:has(> a)",
       "cosmetic0 pattern[a.org,b.org] domains[a.org,b.org] marker[#?#] content[div:has(> a)]"},
      {"a.org#$#body { color: red }",
       "cosmetic1 pattern[a.org] domains[a.org] marker[#$#] content[body { color: red }]"},
      {"a.org#$?#div { remove: true }",
       "cosmetic1 pattern[a.org] domains[a.org] marker[#$?#] content[div { remove: true }]"},
      {"a.org#%#window.x = 1;",
       "cosmetic2 pattern[a.org] domains[a.org] marker[#%#] content[window.x = 1;]"},
      {"a.org#@%#//scriptlet('x')",
       "cosmetic2 exception pattern[a.org] domains[a.org] marker[#@%#] content[//scriptlet('x')]"},
      {"a.org#@?#.ad",
       "cosmetic0 exception pattern[a.org] domains[a.org] marker[#@?#] content[.ad]"},
      {"a.org#@$#.ad { x: y }",
       "cosmetic1 exception pattern[a.org] domains[a.org] marker[#@$#] content[.ad { x: y }]"},
      {"a.org#@$?#.ad",
       "cosmetic1 exception pattern[a.org] domains[a.org] marker[#@$?#] content[.ad]"},
      {"a.org$$script[tag-content=\"ads\"]",
       "cosmetic3 pattern[a.org] domains[a.org] marker[$$] content[script[tag-content=\"ads\"]]"},
      {"a.org$@$script",
       "cosmetic3 exception pattern[a.org] domains[a.org] marker[$@$] content[script]"},
      {"a.org##   ", "cosmetic0 pattern[a.org] domains[a.org] marker[##] content[]"},
      {"  a.org##  .ad  ", "cosmetic0 pattern[a.org] domains[a.org] marker[##] content[.ad]"},
      // "##" after a space is no marker: a host line, or a network rule when hosts are off
      {"example.com ##.ad", "host domains[example.com]"},
      // modifier blocks
      {"[$path=/page]example.org##.ad",
       "cosmetic0 pattern[[$path=/page]example.org] domains[example.org] marker[##] content[.ad]"},
      {"[$domain=a.com|b.com,path=/x]##.ad",
       "cosmetic0 pattern[[$domain=a.com|b.com,path=/x]] domains[a.com|b.com] marker[##] "
       "content[.ad]"},
      {"[ $path=/x] a.org##.ad",
       "cosmetic0 pattern[[ $path=/x] a.org] domains[a.org] marker[##] content[.ad]"},
      {"[$path=/x]##.ad", "cosmetic0 pattern[[$path=/x]] marker[##] content[.ad]"},
      {"[$path=/x\\]##.ad", "none"},  // the only "]" is escaped
      {"[path]##.ad", "none"},
      {"[$path=/x##.ad", "none"},
      // host lines
      {"0.0.0.0 ads.example", "host address[0.0.0.0] domains[ads.example]"},
      {"127.0.0.1\tads.example tracker.example # comment",
       "host address[127.0.0.1] domains[ads.example tracker.example]"},
      {"::1 localhost", "host address[::1] domains[localhost]"},
      {"ads.example tracker.example", "host domains[ads.example tracker.example]"},
      {"ads.example tracker.example#c", "host domains[ads.example tracker.example]"},
      {"192.0.2.1 # an address without names", "none"},
      {"192.0.2.1", "network pattern[192.0.2.1]"},
      // network rules
      {"||ads.example^", "network pattern[||ads.example^]"},
      {"@@||example.com^$document", "network exception pattern[||example.com^] options[document]"},
      {"  @@|https://x.example/ads|  ", "network exception pattern[|https://x.example/ads|]"},
      {"@@$script,domain=a.example",
       "network exception pattern[] options[script,domain=a.example] domains[a.example]"},
      {"||ads.example^$script,domain=a.example|b.example,third-party",
       "network pattern[||ads.example^] options[script,domain=a.example|b.example,third-party] "
       "domains[a.example|b.example]"},
      {"ads$domain = a.example",
       "network pattern[ads] options[domain = a.example] domains[ a.example]"},
      {"ads$domain=a\\,b.example,script",
       "network pattern[ads] options[domain=a\\,b.example,script] domains[a\\,b.example]"},
      // only the first "domain" counts, and it must be followed by "="
      {"ads$redirect=nodomain,domain=a.example",
       "network pattern[ads] options[redirect=nodomain,domain=a.example]"},
      {"ads$domain=", "network pattern[ads] options[domain=]"},
      // the options separator
      {"/banner\\.gif$/", "network pattern[/banner\\.gif$/]"},
      {"/ads$/$script", "network pattern[/ads$/] options[script]"},
      {"/ads$/$script,domain=a.example",
       "network pattern[/ads$/] options[script,domain=a.example] domains[a.example]"},
      {"ads\\$x", "network pattern[ads\\$x]"},
      {"a$b$c", "network pattern[a$b] options[c]"},
      {"ads$", "network pattern[ads] options[]"},
      {"ads\\$x tracker", "network pattern[ads\\$x tracker]"},  // a "$" keeps a line from hosts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(DescribeParts(c.line), c.expected);
  }
}

TEST(RulePartsTest, IgnoreFlags) {
  EXPECT_EQ(DescribeParts("example.com##.ad", true), "none");
  EXPECT_EQ(DescribeParts("a.org$$script", true), "none");
  EXPECT_EQ(DescribeParts("||ads.example^", true), "network pattern[||ads.example^]");
  EXPECT_EQ(DescribeParts("ads.example tracker.example", false, true),
            "network pattern[ads.example tracker.example]");
  EXPECT_EQ(DescribeParts("example.com ##.ad", false, true), "network pattern[example.com ##.ad]");
  EXPECT_EQ(DescribeParts("0.0.0.0 ads.example", false, true),
            "network pattern[0.0.0.0 ads.example]");
}

// One record may be reused for many lines, so a failed parse has to clear it. The first call sets
// HasOptions and a nonzero PatternEnd; if they survived the second, they would describe a line
// that is no longer the current one.
TEST(RulePartsTest, RejectedLineLeavesAnEmptyRecord) {
  TRuleParts parts;
  ASSERT_TRUE(ParseRuleParts("||ads.example^$script", parts, false, false));
  EXPECT_FALSE(ParseRuleParts("! comment", parts, false, false));
  EXPECT_TRUE(parts.Text.empty());
  EXPECT_FALSE(parts.HasOptions);
  EXPECT_EQ(parts.PatternEnd, 0);
}

TEST(RulePartsTest, FindCosmeticMarker) {
  // A marker directly after a space is passed over and the search goes on. In "a ##b#?#c" the "##"
  // at 2 is skipped and "#?#" at 5 is returned with length 3; in "a #@#b" nothing else follows, so
  // there is no result.
  const struct {
    const char* line;
    int position;  // -1: none
    int length;
    int type;
    bool exception;
  } cases[] = {
      {"a##b", 1, 2, 0, false},      {"a #@#b", -1, 0, 0, false},
      {"a ##b#?#c", 5, 3, 0, false},  // the first "#" that begins a marker
      {"a#@$?#b", 1, 5, 1, true},    {"a#b", -1, 0, 0, false},
      {"a$$b", -1, 0, 0, false},  // HTML filtering is found by the classifier
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto marker = FindCosmeticMarker(c.line);
    // ASSERT rather than EXPECT, because the lines below dereference the marker, which is
    // undefined when it is empty. A mismatch therefore ends the whole test, not just this row.
    ASSERT_EQ(marker.has_value(), c.position >= 0);
    if (!marker) continue;
    EXPECT_EQ(marker->Position, c.position);
    EXPECT_EQ(marker->Length, c.length);
    EXPECT_EQ(marker->MarkerType, c.type);
    EXPECT_EQ(marker->IsException, c.exception);
  }
}

// Both the name and the value must be sought inside the given range, which may be a slice of a
// longer line. Returned offsets count from the start of the line, not of the range.
TEST(RulePartsTest, FindDomainOptionStaysInItsRange) {
  const std::string_view line = "$script,domain=a.example,b";
  const auto all = FindDomainOption(line, 0, static_cast<int>(line.size()));
  ASSERT_TRUE(all);
  EXPECT_EQ(line.substr(all->Start, all->End - all->Start), "a.example");
  // The value starts at 15 and the range ends before 18, so only three characters of "a.example"
  // remain, although the line goes on.
  const auto cut = FindDomainOption(line, 0, 18);
  ASSERT_TRUE(cut);
  EXPECT_EQ(line.substr(cut->Start, cut->End - cut->Start), "a.e");
  // Only "doma", at 8 to 11, lies in front of the limit.
  EXPECT_FALSE(FindDomainOption(line, 0, 12));  // "domain" does not fit
  // Offset 10 falls inside the name, and 99 lies past the 26 characters of the line; the call has
  // to return nothing for such a range.
  EXPECT_FALSE(FindDomainOption(line, 10, 99));
}

// The word counts only where a modifier name starts: after the "$", or after a comma and optional
// blanks. In "$xdomain=" it is the tail of a longer name. In
// "$denyallow=domain.example,domain=a.example" the first occurrence is a value, and the real
// option behind it is not reached.
TEST(RulePartsTest, FindDomainOptionTakesOnlyAModifierName) {
  struct Case {
    std::string_view options;
    // An empty optional means that no option is found, which keeps it distinct from an option with
    // an empty value.
    std::optional<std::string_view> domains;
  };
  const Case cases[] = {
      {"$path=/domain=x", std::nullopt},
      // only the first "domain" is looked at
      {"$path=/domain=x,domain=a.example", std::nullopt},
      {"$denyallow=domain.example,domain=a.example", std::nullopt},
      {"$script, domain=a.example", "a.example"},
      {"$xdomain=a.example", std::nullopt},
      {"$domain=a.example", "a.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto found = FindDomainOption(c.options, 0, static_cast<int>(c.options.size()));
    // The presence of a result must agree before either side is dereferenced below.
    ASSERT_EQ(found.has_value(), c.domains.has_value());
    if (found) {
      EXPECT_EQ(c.options.substr(found->Start, found->End - found->Start), *c.domains);
    }
  }
}

// A stored rule must not depend on the buffer it was parsed from. The inner scope ends the life of
// both the line and the parsed record, so only what the indexed object keeps can answer
// afterwards.
TEST(RulePartsTest, IndexedPartsOutliveTheScannedLine) {
  IIndexedRulePartsPtr indexed;
  {
    std::string line = "||ads.example^$script,domain=a.example";
    TRuleParts parts;
    ASSERT_TRUE(ParseRuleParts(line, parts, false, false));
    // 120 is the rule index and 7 the filter list id, in that order; both are read back at the
    // end.
    indexed = std::make_shared<TIndexedRuleParts>(parts, 120, 7);
    // Same length, so the characters are overwritten in place. A leftover reference to this buffer
    // would then show "x" rather than happen to find the old text still there.
    line.assign(line.size(), 'x');
  }
  const TRuleParts parts = indexed->GetRuleParts();
  EXPECT_EQ(parts.Text, "||ads.example^$script,domain=a.example");
  // The offsets were computed for the original line, so they must still fit the stored text.
  EXPECT_EQ(parts.Text.substr(parts.DomainsStart, parts.DomainsEnd - parts.DomainsStart),
            "a.example");
  EXPECT_EQ(indexed->GetRuleIndex(), 120);
  EXPECT_EQ(indexed->GetFilterListId(), 7);
}

}  // namespace
}  // namespace veq
