#include "rules/url/domain_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/text_case.h"
#include "tests/rules/url/scoped_suffix_list.h"

namespace veq {
namespace {

using test::ScopedSuffixList;

TEST(DomainUtilsTest, TheEmbeddedListIsTheIcannSection) {
  const std::string text = LoadPublicSuffixText();
  EXPECT_NE(text.find("\nco.uk\n"), std::string::npos);
  EXPECT_EQ(text.find("blogspot.com"), std::string::npos);  // a private-section rule
  EXPECT_EQ(TDomainUtils::ExtractTld("a.example.co.uk"), "co.uk");
  EXPECT_EQ(TDomainUtils::ExtractTld("www.example.com"), "com");
  EXPECT_EQ(TDomainUtils::ExtractTld("foo.blogspot.com"), "com");
}

// With the embedded lists: the ICANN section and the private one, whose names providers give
// their customers ("*." rules among them).
TEST(DomainUtilsTest, PublicSuffixesOfBothSectionsAndWhatAnOwnerHolds) {
  const struct {
    const char* host;
    bool suffix;
    const char* owned;
  } cases[] = {
      {"", true, ""},
      {"test", true, ""},
      {"www.test", false, "www.test"},
      {"co.uk", true, ""},
      {"www.co.uk", false, "www.co.uk"},
      {"a.example.co.uk", false, "example.co.uk"},
      {"github.io", true, ""},
      {"www.github.io", false, "www.github.io"},
      {"a.shop.github.io", false, "shop.github.io"},
      {"eu-west-1.compute.amazonaws.com", true, ""},
      {"host.eu-west-1.compute.amazonaws.com", false, "host.eu-west-1.compute.amazonaws.com"},
      // The ICANN section's wildcard ("*.bd", "*.kawasaki.jp") and exception rules.
      {"com.bd", true, ""},
      {"evil.com.bd", false, "evil.com.bd"},
      {"b.kawasaki.jp", true, ""},
      {"a.b.kawasaki.jp", false, "a.b.kawasaki.jp"},
      {"www.city.kawasaki.jp", false, "city.kawasaki.jp"},
      {"www.example.org", false, "example.org"},
      {"192.0.2.7", false, "192.0.2.7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(TDomainUtils::IsPublicSuffix(c.host), c.suffix);
    EXPECT_EQ(TDomainUtils::OwnedDomain(c.host), c.owned);
  }
}

// The list's own algorithm: an exception prevails and gives its name less the first label; else
// the longest tail a rule names or a wildcard covers; else the last label (the implicit "*").
TEST(DomainUtilsTest, PublicSuffixByTheListsAlgorithm) {
  const ScopedSuffixList list(
      "bd\n*.bd\njp\n*.kawasaki.jp\n!city.kawasaki.jp\n*.ck\n!www.ck\nco.uk\nuk\n"
      "*.公司.cn\n!例.公司.cn\nexample.a.ck\n");
  const struct {
    const char* host;
    const char* suffix;
    const char* owned;
  } cases[] = {
      {"bd", "bd", ""},
      {"com.bd", "com.bd", ""},  // a label under a wildcard rule's base
      {"evil.com.bd", "com.bd", "evil.com.bd"},
      {"a.evil.com.bd", "com.bd", "evil.com.bd"},
      {"kawasaki.jp", "jp", "kawasaki.jp"},  // the wildcard's base is no suffix of its own
      {"b.kawasaki.jp", "b.kawasaki.jp", ""},
      {"a.b.kawasaki.jp", "b.kawasaki.jp", "a.b.kawasaki.jp"},
      {"city.kawasaki.jp", "kawasaki.jp", "city.kawasaki.jp"},  // the exception prevails
      {"www.city.kawasaki.jp", "kawasaki.jp", "city.kawasaki.jp"},
      {"ck", "ck", ""},  // no rule names it: the implicit "*"
      {"a.ck", "a.ck", ""},
      {"www.ck", "ck", "www.ck"},
      {"example.a.ck", "example.a.ck", ""},  // a plain rule longer than the wildcard's
      {"x.example.a.ck", "example.a.ck", "x.example.a.ck"},
      {"a.example.co.uk", "co.uk", "example.co.uk"},
      {"example.unlisted", "unlisted", "example.unlisted"},
      {"unlisted", "unlisted", ""},
      {"", "", ""},
      // Internationalised rules in ASCII form, as hosts arrive.
      {"a.xn--55qx5d.cn", "a.xn--55qx5d.cn", ""},
      {"b.xn--fsq.xn--55qx5d.cn", "xn--55qx5d.cn", "xn--fsq.xn--55qx5d.cn"},
      // The private section, embedded, still counts.
      {"a.shop.github.io", "github.io", "shop.github.io"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(TDomainUtils::PublicSuffix(c.host), c.suffix);
    EXPECT_EQ(TDomainUtils::IsPublicSuffix(c.host), c.suffix == std::string(c.host));
    EXPECT_EQ(TDomainUtils::OwnedDomain(c.host), c.owned);
  }
}

TEST(DomainUtilsTest, ExtractTld) {
  const ScopedSuffixList list(
      "// comment\r\ncom\r\nco.uk\r\nuk\r\n!city.kawasaki.jp\r\n*.kawasaki.jp\r\n"
      "\r\nexample.s1.s2\nlisted.host.com\ncn\n公司.cn\nbücher.example\nnet\n"
      "l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17\n");
  const struct {
    const char* host;
    const char* suffix;
  } cases[] = {
      {"a.example.co.uk", "co.uk"},
      {"example.co.uk", "co.uk"},
      {"co.uk", "co.uk"},
      {"uk", "uk"},
      {"listed.host.com", "listed.host.com"},  // the whole host included
      {"a.listed.host.com", "listed.host.com"},
      {"x.example.s1.s2", "example.s1.s2"},  // LF lines read as well
      {"www.example.org", "org"},            // unlisted: the last label
      {"city.kawasaki.jp", "jp"},            // exception and wildcard rules are skipped
      {"a.kawasaki.jp", "jp"},
      {"localhost", "localhost"},
      {"CO.UK", "UK"},  // case-sensitive
      // Internationalised rules in both forms.
      {"a.example.xn--55qx5d.cn", "xn--55qx5d.cn"},
      {"a.example.公司.cn", "公司.cn"},
      {"a.example.cn", "cn"},
      // A rule that no longer rule ends with ends the search.
      {"a.b.net", "net"},
      {"net", "net"},
      {"a.xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"", ""},
      {"example.com.", ""},  // the empty label after a final dot
      {".co.uk", "co.uk"},
      {"a..uk", "uk"},
      {"host.com", "com"},  // a tail of a rule, no rule itself
      {"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.listed.host.com", "listed.host.com"},
      // A rule longer than the tails a host keeps.
      {"x.l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17",
       "l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17"},
      {"x.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17", "l17"},
      {"1.2.3.4", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(TDomainUtils::ExtractTld(c.host), c.suffix);
    EXPECT_EQ(TDomainUtils::ExtractTld(THostTails(c.host)), c.suffix);
  }
}

// Every tail that starts a label, shortest first, keyed as the text alone is; those past the
// kept ones keyed on demand.
TEST(DomainUtilsTest, HostTails) {
  const struct {
    std::string host;
    std::vector<std::string> tails;
  } cases[] = {
      {"", {}},
      {"localhost", {"localhost"}},
      {"a.example.co.uk", {"uk", "co.uk", "example.co.uk", "a.example.co.uk"}},
      {"example.com.", {"com.", "example.com."}},
      {".a..b", {"b", ".b", "a..b", ".a..b"}},
      {"1.2.3.4", {"4", "3.4", "2.3.4", "1.2.3.4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const THostTails tails(c.host);
    ASSERT_EQ(tails.Count(), c.tails.size());
    EXPECT_TRUE(tails.Complete());
    for (std::size_t i = 0; i < c.tails.size(); ++i) {
      EXPECT_EQ(tails.Tail(i), c.tails[i]);
      EXPECT_EQ(tails.Key(i), THostTails::KeyOf(c.tails[i]));
      EXPECT_EQ(tails.KeyOfTail(c.tails[i]), THostTails::KeyOf(c.tails[i]));
    }
  }
  std::string host = "example.com";
  for (int i = 0; i < 20; ++i) host = "s" + std::to_string(i) + "." + host;
  const THostTails tails(host);
  EXPECT_EQ(tails.Count(), THostTails::kKept);
  EXPECT_FALSE(tails.Complete());
  EXPECT_EQ(tails.Tail(THostTails::kKept - 1), host.substr(host.find("s13.")));
  EXPECT_EQ(tails.KeyOfTail(host), THostTails::KeyOf(host));
  EXPECT_NE(THostTails::KeyOf("Ads.EXAMPLE"), THostTails::KeyOf("ads.example"));
  // Only A-Z change: the neighbours of the range and non-ASCII bytes stay as they are.
  for (const std::string text :
       {"", "ads.example", "Ads.EXAMPLE", "@[`{AZaz", "\xC3\x89t\xC3\xA9.Example"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(THostTails::KeyOfAsciiLowerCase(text), THostTails::KeyOf(AsciiLowerCase(text)));
  }
}

TEST(DomainUtilsTest, AnEmptyListLeavesTheLastLabel) {
  const ScopedSuffixList list("");
  EXPECT_EQ(TDomainUtils::ExtractTld("a.example.co.uk"), "uk");
}

TEST(DomainUtilsTest, GetBaseDomain) {
  const ScopedSuffixList list("com\nco.uk\nuk\nkobe.hyogo.jp\n");
  const struct {
    const char* host;
    const char* base;
  } cases[] = {
      {"example.com", "example.com"},
      {"com", "com"},
      {"", ""},
      {"www.example.com", "example.com"},
      {"a.b.example.com", "example.com"},
      {"example.co.uk", "example.co.uk"},      // three labels, last two listed
      {"www.example.co.uk", "example.co.uk"},  // last two listed: three labels
      {"kobe.hyogo.jp", "kobe.hyogo.jp"},      // three labels, last three listed
      {"a.b.kobe.hyogo.jp", "b.kobe.hyogo.jp"},
      {"a.b.c.example.org", "example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(TDomainUtils::GetBaseDomain(c.host), c.base);
  }
}

TEST(DomainUtilsTest, GetRegistrableDomain) {
  EXPECT_EQ(GetRegistrableDomain("a.b.example.co.uk", "co.uk"), "example.co.uk");
  EXPECT_EQ(GetRegistrableDomain("example.org", "org"), "example.org");
  EXPECT_EQ(GetRegistrableDomain("org", "org"), "");
}

TEST(DomainUtilsTest, IsThirdPartyRequest) {
  const struct {
    const char* request;
    const char* referrer;
    bool thirdParty;
  } cases[] = {
      {"https://cdn.example.com/a.js", "https://www.example.com/page", false},
      {"https://CDN.Example.com/a.js", "https://www.example.COM/", false},  // case-insensitive
      {"https://tracker.test/p", "https://www.example.com/", true},
      {"https://a.example.co.uk/", "https://b.example.co.uk/", false},
      {"https://example.co.uk/", "https://other.co.uk/", true},
      {"https://example.com/", "", true},  // an empty referrer is a different site
      {"https://example.com:8443/", "http://example.com./x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " from " + c.referrer);
    EXPECT_EQ(TDomainUtils::isThirdPartyRequest(c.request, c.referrer), c.thirdParty);
  }
}

TEST(DomainUtilsTest, IsSearchEngine) {
  const struct {
    const char* url;
    bool engine;
  } cases[] = {
      {"https://www.google.com/search?q=x", true},
      {"https://www.google.de/", true},
      {"http://bing.com/search?q=x", true},
      {"https://yandex.ru/search/?text=x", true},
      {"https://duckduckgo.com/?q=x", true},
      {"https://search.yahoo.com/search?p=x", true},
      {"https://example.com/?u=https://www.google.com/", true},  // anywhere in the URL
      {"https://www.yahoo.com/", false},
      {"https://example.com/", false},
      {"https://mygoogle.com/", false},
      {"HTTPS://WWW.GOOGLE.COM/", false},  // case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(TDomainUtils::isSearchEngine(c.url), c.engine);
  }
}

}  // namespace
}  // namespace veq
