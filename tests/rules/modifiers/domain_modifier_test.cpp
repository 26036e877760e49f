#include "rules/modifiers/domain_modifier.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/exceptions.h"
#include "rules/modifiers/app_modifier.h"
#include "rules/modifiers/list_items.h"
#include "rules/modifiers/to_modifier.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;

// "~value" items joined by " ; ".
std::string DescribeItems(const std::vector<TSyntaxListItem>& items) {
  std::string out;
  for (const TSyntaxListItem& item : items) {
    if (!out.empty()) out += " ; ";
    out += (item.Exception ? "~" : "") + item.Value;
  }
  return out;
}

template <typename Parse>
void ExpectDomainError(Parse&& parse, const std::string& message) {
  try {
    parse();
    ADD_FAILURE() << "no exception";
  } catch (const VeqRulesException& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(ListItemsTest, ParsesItems) {
  const struct {
    const char* text;
    char separator;
    const char* expected;
  } cases[] = {
      {"a.example|~b.example", '|', "a.example ; ~b.example"},
      {" a.example , b.example ", ',', "a.example ; b.example"},
      {"/a|b/|c.example", '|', "/a|b/ ; c.example"},
      {"~/a|b/ | c.example", '|', "~/a|b/ ; c.example"},
      {"/[/|]x/|y", '|', "/[/|]x/ ; y"},              // a "/" inside a class ends nothing
      {"/a\\/|b/|y", '|', "/a\\/|b/ ; y"},            // nor does an escaped one
      {"/a/b|c", '|', "/a/b|c"},                      // no "/" before a separator: to the end
      {"a\\|b.example|c", '|', "a\\|b.example ; c"},  // escapes stay for the owner
      {"a,b|c", '|', "a,b ; c"},
      {"", '|', ""},
      {"  ", ',', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DescribeItems(ParseListItems(c.text, c.separator)), c.expected);
  }
}

TEST(ListItemsTest, Errors) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {" |a.example", "Value list cannot start with a separator"},
      {"a.example| ", "Value list cannot end with a separator"},
      {"a.example||b.example", "Empty value specified in the list"},
      {"a.example| |b.example", "Empty value specified in the list"},
      {"a.example|~", "Empty value specified in the list"},
      {"~|a.example", "Exception marker cannot be followed by a separator"},
      {"~~a.example", "Exception marker cannot be followed by another exception marker"},
      {"~ a.example", "Exception marker cannot be followed by whitespace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectDomainError([&] { ParseListItems(c.text, '|'); }, c.message);
  }
  try {
    ParseListItems("a;b", ';');
    ADD_FAILURE() << "no exception";
  } catch (const VeqRulesException&) {
    ADD_FAILURE() << "a general error was expected";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid separator: ;");
  }
}

TEST(DomainModifierTest, ParsesLists) {
  const struct {
    const char* text;
    char separator;
    Strings permitted;
    Strings restricted;
  } cases[] = {
      {"example.org|~shop.example.org", '|', {"example.org"}, {"shop.example.org"}},
      {" EXAMPLE.ORG ", '|', {"example.org"}, {}},
      {"a\\|b.example", '|', {"a|b.example"}, {}},
      {"a\\,b.example,~c.example", ',', {"a,b.example"}, {"c.example"}},
      {"ex*ample.*|example.*", '|', {"ex*ample.*", "example.*"}, {}},
      // Names lower-cased and in the ASCII form hosts arrive in.
      {"/^ADS[0-9]+\\./|ÄB.example", '|', {"/^ADS[0-9]+\\./", "xn--b-zfa.example"}, {}},
      {"~/\\Dxample\\.com/", '|', {}, {"/\\Dxample\\.com/"}},  // expressions keep their case
      {"~a.example|b.example|~c.example", '|', {"b.example"}, {"a.example", "c.example"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TDomainModifier modifier(c.text, c.separator);
    EXPECT_EQ(modifier.GetPermittedDomains(), c.permitted);
    EXPECT_EQ(modifier.GetRestrictedDomains(), c.restricted);
  }
}

TEST(DomainModifierTest, Errors) {
  ExpectDomainError([] { TDomainModifier(" \t ", '|'); }, "At least one domain must be specified");
  ExpectDomainError([] { TDomainModifier("", '|'); }, "At least one domain must be specified");
  ExpectDomainError([] { TDomainModifier("a.example|ex*ample.org", '|'); },
                    "Wildcards are only supported for top-level domains: \"ex*ample.org\"");
  ExpectDomainError([] { TDomainModifier("a.example||b.example", '|'); },
                    "Empty value specified in the list");
}

TEST(DomainModifierTest, CreateFromItems) {
  const IDomainModifierPtr modifier =
      CreateDomainModifier(ParseListItems("A.example,~b\\,c.example", ','), ',');
  EXPECT_EQ(modifier->GetPermittedDomains(), Strings{"a.example"});
  EXPECT_EQ(modifier->GetRestrictedDomains(), Strings{"b,c.example"});
  ExpectDomainError(
      [] {
        CreateDomainModifier({{"a*.example", false}}, ',');
      },
      "Wildcards are only supported for top-level domains: \"a*.example\"");
}

TEST(DomainModifierTest, MatchDomainList) {
  const struct {
    const char* host;
    Strings entries;
    bool expected;
  } cases[] = {
      {"sub.example.org", {"example.org"}, true},
      {"example.org", {"example.org"}, true},
      {"sub.example.org", {"ample.org"}, false},
      {"example.org", {"sub.example.org"}, false},
      {"example.com", {"example.*"}, true},
      {"shop.example.co.uk", {"example.*"}, true},
      {"myexample.com", {"example.*"}, false},
      {"example.com", {"ex*ample.*"}, false},
      {"com", {"example.*"}, false},
      {"ads12.example.org", {"/^ads[0-9]+\\./"}, true},
      {"xads12.example.org", {"/^ads[0-9]+\\./"}, false},
      {"ads12.example.org", {"/^ADS[0-9]+\\./"}, true},  // expressions ignore case
      {"example.com", {"/\\Dxample\\.com/"}, true},
      {"4xample.com", {"/\\Dxample\\.com/"}, false},  // \D keeps its meaning
      {"4xample.com", {"/\\dxample\\.com/"}, true},
      {"ads.example", {"/(/"}, false},  // does not compile
      {"ads.example", {"/^/"}, false},  // empty matches do not count
      {"ads.example", {"/"}, false},
      {"ads.example", {}, false},
      {"ads.example", {"a.example", "/x/", "ads.example"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(MatchDomainList(c.host, c.entries), c.expected);
    // One host object for many lists answers the same, before and after its wildcard form.
    const TDomainListHost host(c.host);
    EXPECT_EQ(MatchDomainList(host, c.entries), c.expected);
    EXPECT_FALSE(MatchDomainList(host, {"never.invalid.*"}));
    EXPECT_EQ(MatchDomainList(host, c.entries), c.expected);
  }
}

TEST(DomainModifierTest, AnIndexAnswersAsTheScan) {
  const Strings entries = {
      "a.example", "shop.example.org", "example.*",       "/^ads[0-9]+\\./", "b.example",
      "c.example", "d.example",        "org.example.net", "e.example",       "/(/",
      "f.example", "trailing.example."};
  ASSERT_GE(entries.size(), TDomainListIndex::kMinEntries);
  const TDomainListIndexPtr index = IndexDomainList(entries);
  ASSERT_NE(index, nullptr);
  const struct {
    const char* host;
    bool expected;
  } cases[] = {
      {"a.example", true},
      {"x.y.a.example", true},
      {"xa.example", false},
      {"shop.example.org", true},  // as written, and through the wildcard entry
      {"example.org", true},       // the wildcard entry
      {"example", false},
      {"ads7.site.test", true},  // the expression
      {"xads7.site.test", false},
      {"org.example.net", true},
      {"example.net", true},  // the wildcard entry again
      {"net", false},
      {"trailing.example.", true},
      {"sub.trailing.example.", true},
      {"", false},
      {"192.0.2.1", false},
      {"F.EXAMPLE", false},  // hosts arrive lower-cased; entries are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const TDomainListHost host(c.host);
    EXPECT_EQ(MatchDomainList(host, entries), c.expected);
    EXPECT_EQ(index->Match(host), c.expected);
  }
  EXPECT_EQ(IndexDomainList(Strings(TDomainListIndex::kMinEntries - 1, "a.example")), nullptr);
}

TEST(DomainModifierTest, IsWildcardOrRegexDomain) {
  EXPECT_TRUE(IsWildcardOrRegexDomain("example.*"));
  EXPECT_TRUE(IsWildcardOrRegexDomain("/ads/"));
  EXPECT_FALSE(IsWildcardOrRegexDomain("example.org"));
  EXPECT_FALSE(IsWildcardOrRegexDomain("/ads"));
}

TEST(AppModifierTest, ParsesNames) {
  const TAppModifier modifier("Chrome.exe|~ Firefox.exe| Äpp.EXE ");
  EXPECT_EQ(modifier.GetPermittedApps(), (Strings{"chrome.exe", "äpp.exe"}));
  EXPECT_EQ(modifier.GetRestrictedApps(), Strings{"firefox.exe"});
  ExpectDomainError([] { TAppModifier(""); }, "$app modifier modifier cannot be empty");
  ExpectDomainError([] { TAppModifier("chrome.exe|"); }, "Empty app specified in \"chrome.exe|\"");
  ExpectDomainError([] { TAppModifier("|chrome.exe"); }, "Empty app specified in \"|chrome.exe\"");
  ExpectDomainError([] { TAppModifier(" ~ "); }, "Empty app specified in \" ~ \"");
}

TEST(ToModifierTest, ParsesTargets) {
  const TToModifier modifier = ParseToModifier("A.example|~b.example| c.example ");
  EXPECT_EQ(modifier.Permitted, (Strings{"a.example", "c.example"}));
  EXPECT_EQ(modifier.Restricted, Strings{"b.example"});
  ExpectDomainError([] { ParseToModifier(""); }, "$to modifier value cannot be empty");
  ExpectDomainError([] { ParseToModifier("~"); }, "Empty domain specified in ~");
  ExpectDomainError([] { ParseToModifier("A.example||b"); },
                    "Empty domain specified in A.example||b");
}

}  // namespace
}  // namespace veq
