#include "rules/url/domain_utils.h"

#include <gtest/gtest.h>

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

TEST(DomainUtilsTest, ExtractTld) {
  const ScopedSuffixList list(
      "// comment\r\ncom\r\nco.uk\r\nuk\r\n!city.kawasaki.jp\r\n*.kawasaki.jp\r\n"
      "\r\nexample.s1.s2\nlisted.host.com\n公司.cn\nbücher.example\n");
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
      {"a.xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"", ""},
      {"example.com.", ""},  // the empty label after a final dot
      {".co.uk", "co.uk"},
      {"a..uk", "uk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(TDomainUtils::ExtractTld(c.host), c.suffix);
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
