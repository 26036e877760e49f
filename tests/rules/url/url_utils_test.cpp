#include "rules/url/url_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/thread_regex.h"
#include "rules/url/domain_utils.h"
#include "tests/rules/url/scoped_suffix_list.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

// These run on the embedded public-suffix list.

TEST(UrlUtilsTest, ParseSplitsTheHost) {
  const struct {
    const char* url;
    const char* hostname;
    const char* subdomain;
    const char* domain;
    const char* suffix;
    const char* domainWithoutSuffix;
  } cases[] = {
      {"https://www.example.com/a", "www.example.com", "www", "example.com", "com", "example"},
      {"https://user:pw@a.b.example.co.uk:8080/p?q#f", "a.b.example.co.uk", "a.b", "example.co.uk",
       "co.uk", "example"},
      {"http://example.com", "example.com", "", "example.com", "com", "example"},
      {"http://example.com\\path", "example.com", "", "example.com", "com", "example"},
      {"http://shop.example.com?next=/a/b", "shop.example.com", "shop", "example.com", "com",
       "example"},
      {"http://example.com#frag/x", "example.com", "", "example.com", "com", "example"},
      {"wss://live.example.org/socket", "live.example.org", "live", "example.org", "org",
       "example"},
      {"HTTPS://Mixed.Example.COM/", "Mixed.Example.COM", "Mixed", "Example.COM", "COM", "Example"},
      {"example.net/path", "example.net", "", "example.net", "net", "example"},
      {"http://example.com/a@b:c", "example.com", "", "example.com", "com", "example"},
      {"https://[a@b.example.com:1/", "b.example.com", "b", "example.com", "com", "example"},
      {"x y://www.example.com/", "x y", "", "", "x y", ""},  // no scheme before "://"
      // the sub-domain is what stands before "." + domain, not the domain text cut out
      {"https://a-example.com.example.com/", "a-example.com.example.com", "a-example.com",
       "example.com", "com", "example"},
      // a host that is itself a listed suffix has no domain
      {"https://co.uk/", "co.uk", "", "", "co.uk", ""},
      // an unlisted last label is the suffix all the same
      {"https://host.example.unlistedtld/", "host.example.unlistedtld", "host",
       "example.unlistedtld", "unlistedtld", "example"},
      {"http://localhost:3000/", "localhost", "", "", "localhost", ""},
      {"", "", "", "", "", ""},
      {"https:///path", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const TURLParseResult r = TURLUtils::Parse(c.url);
    EXPECT_EQ(r.hostname, c.hostname);
    EXPECT_FALSE(r.isIP);
    EXPECT_EQ(r.subdomain, c.subdomain);
    EXPECT_EQ(r.domain, c.domain);
    EXPECT_EQ(r.publicSuffic, c.suffix);
    EXPECT_EQ(r.domainWithoutSuffix, c.domainWithoutSuffix);
  }
}

// The host scan works a block of bytes at a time: every mark it stops at is tried at every
// position of a block, and past the end of the text.
TEST(UrlUtilsTest, HostOfFindsTheMarksAtEveryPosition) {
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string run(n, 'a');
    const std::string host = run + ".example.com";
    const struct {
      std::string url;
      std::string host;
    } cases[] = {
        {"https://" + host + "/p", host},
        {"https://" + host, host},
        {"ftp://" + host + "?q", host},
        {"http://" + host + "#f", host},
        {"https://" + host + "\\p", host},
        {"https://" + host + ":8080/p", host},
        {"https://u:p@" + host + ":1", host},
        {"https://" + run + "@x:1@" + host + "/a@b", host},
        {"https://" + run + ":1@" + host, host},
        {"https://" + run + "@[::1]:80/", "::1"},
        {"https://[" + run + "@" + host + ":1/", host},
        {"https://x@[" + run + "]", run},
        {run + "://" + host, n == 0 ? "" : host},
        {"h" + run + "://" + host, host},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.url);
      EXPECT_EQ(TURLUtils::HostOf(c.url), c.host);
    }
  }
}

// The split from a host's keyed tails is the split of the host.
TEST(UrlUtilsTest, SplitHostFromKeyedTails) {
  const test::ScopedSuffixList list(
      "com\nuk\nco.uk\nl1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17\n");
  for (const char* host :
       {"", "localhost", "co.uk", "example.co.uk", "a.b.example.co.uk", ".co.uk", "a..uk",
        "..example.com", "...example.com", "example.com.", "x.", ".", "192.0.2.7", "2001:db8::1",
        "s1.s2.s3.s4.s5.s6.s7.s8.s9.s10.s11.s12.s13.s14.s15.s16.s17.example.com",
        "x.y.l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17"}) {
    SCOPED_TRACE(host);
    const TURLHostParts expected = TURLUtils::SplitHost(host);
    const TURLHostParts parts = TURLUtils::SplitHost(THostTails(host));
    EXPECT_EQ(parts.isIP, expected.isIP);
    EXPECT_EQ(parts.publicSuffix, expected.publicSuffix);
    EXPECT_EQ(parts.domain, expected.domain);
    EXPECT_EQ(parts.subdomain, expected.subdomain);
  }
  EXPECT_EQ(TURLUtils::SplitHost(THostTails("x.y.l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14."
                                            "l15.l16.l17"))
                .domain,
            "y.l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.l13.l14.l15.l16.l17");
}

TEST(UrlUtilsTest, ParseLeavesTheDomainPartsOfAnAddressEmpty) {
  const struct {
    const char* url;
    const char* hostname;
  } cases[] = {
      {"http://192.168.0.1:8080/x", "192.168.0.1"},
      {"https://[2001:db8::1]:443/x", "2001:db8::1"},
      {"https://user@[::1]/", "::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const TURLParseResult r = TURLUtils::Parse(c.url);
    EXPECT_EQ(r.hostname, c.hostname);
    EXPECT_TRUE(r.isIP);
    EXPECT_EQ(r.domain, "");
    EXPECT_EQ(r.subdomain, "");
    EXPECT_EQ(r.publicSuffic, "");
    EXPECT_EQ(r.domainWithoutSuffix, "");
  }
}

TEST(UrlUtilsTest, ParseOfInvalidUtf8IsDefined) {
  const TURLParseResult r = TURLUtils::Parse("https://sub.\xFF\xC3.com/\xE2\x82");
  EXPECT_EQ(r.hostname, "sub.\xFF\xC3.com");
  EXPECT_EQ(r.domain, "\xFF\xC3.com");
  EXPECT_EQ(r.subdomain, "sub");
  EXPECT_EQ(TURLUtils::Parse("\xFF\xFE\xFD").hostname, "\xFF\xFE\xFD");
}

TEST(UrlUtilsTest, GetHost) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://example.com/a/b", "example.com"},
      {"https://example.com./a", "example.com"},       // one trailing dot dropped
      {"https://example.com?next=/a", "example.com"},  // "?" before any "/"
      {"https://example.com#x/y", "example.com"},
      {"https://example.com:8443/", "example.com"},
      {"https://user:secret@example.com/", "example.com"},
      {"https://evil.test@example.com/", "example.com"},
      {"https://[2001:db8::1]:8443/", "[2001:db8::1]"},  // re-parseable as an authority
      {"HTTPS://Example.COM/", "Example.COM"},
      {"about:blank", "blank"},
      {"example.com", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(TURLUtils::GetHost(c.url), c.host);
  }
  EXPECT_EQ(TURLUtils::GetDomain("https://www.example.com/"), "example.com");
  EXPECT_EQ(TURLUtils::GetDomain("https://www2.example.com/"), "www2.example.com");
  EXPECT_EQ(TURLUtils::RemoveWww("www.example.com"), "example.com");
  EXPECT_EQ(TURLUtils::RemoveWww("WWW.example.com"), "WWW.example.com");
  EXPECT_EQ(TURLUtils::RemoveWww("wwwexample.com"), "wwwexample.com");
}

TEST(UrlUtilsTest, GetRelativeUrl) {
  const struct {
    const char* url;
    std::optional<std::string> relative;
  } cases[] = {
      {"https://example.com/a/b?c=1", "/a/b?c=1"},
      {"https://example.com/", "/"},
      {"https://example.com", std::nullopt},
      {"https://example.com?x=1", std::nullopt},
      {"example.com/path", "/path"},
      {"//x", std::nullopt},  // no "://": the search starts at the third character
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(TURLUtils::GetRelativeUrl(c.url), c.relative);
  }
}

TEST(UrlUtilsTest, CleanUrlParamByRegExp) {
  const struct {
    const char* name;
    const char* url;
    const char* pattern;
    bool invert;
    const char* result;
  } cases[] = {
      {"no query", "https://e.com/p#a", "^utm_", false, "https://e.com/p#a"},
      {"nothing removed", "https://e.com/p?a=1&b=2", "^utm_", false, "https://e.com/p?a=1&b=2"},
      {"some removed", "https://e.com/p?utm_source=x&id=5&utm_medium=y#top", "^utm_", false,
       "https://e.com/p?id=5#top"},
      {"all removed drops the ?", "https://e.com/p?utm_a=1&utm_b=2#top", "^utm_", false,
       "https://e.com/p#top"},
      {"valueless parameter tested with =", "https://e.com/?flag&x=1", "^flag=", false,
       "https://e.com/?x=1"},
      {"percent-decoded match", "https://e.com/?%75tm_source=x&id=1", "^utm_source=", false,
       "https://e.com/?id=1"},
      {"malformed escape kept", "https://e.com/?%zz=1&utm_a=2", "^utm_", false,
       "https://e.com/?%zz=1"},
      {"escape to invalid UTF-8 kept", "https://e.com/?%FF=1&utm_a=2", "^\\W=", false,
       "https://e.com/?%FF=1&utm_a=2"},
      {"empty pieces skipped", "https://e.com/?a=1&&utm_a=2&", "^utm_", false,
       "https://e.com/?a=1"},
      {"pieces starting with = dropped", "https://e.com/?utm_a=1&=x", "^utm_", false,
       "https://e.com/"},
      {"invert keeps the matching ones", "https://e.com/?a=1&id=2&b=3", "^id=", true,
       "https://e.com/?id=2"},
      {"invert keeps a decoded match", "https://e.com/?%69d=2&b=3", "^id=", true,
       "https://e.com/?%69d=2"},
      {"? inside the fragment", "https://e.com/#a?utm_a=1", "^utm_", false,
       "https://e.com/#a?utm_a=1"},
      {"invalid expression removes nothing", "https://e.com/?a=1", "(", false,
       "https://e.com/?a=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TThreadRegex regex;
    regex.Create(c.pattern);
    EXPECT_EQ(TURLUtils::CleanUrlParamByRegExp(c.url, regex, c.invert), c.result);
  }
}

TEST(UrlUtilsTest, SplitUrlOrigin) {
  const struct {
    const char* url;
    const char* origin;
    const char* rest;
  } cases[] = {
      {"https://a.example/p?q#f", "https://a.example", "/p?q#f"},
      {"https://u:p@a.example:8080?q", "https://u:p@a.example:8080", "?q"},
      {"https://a.example#f/x", "https://a.example", "#f/x"},
      {"https://a.example", "https://a.example", ""},
      {"https:///p", "https://", "/p"},
      {"no scheme/p", "no scheme/p", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string_view origin, rest;
    SplitUrlOrigin(c.url, origin, rest);
    EXPECT_EQ(origin, c.origin);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(UrlUtilsTest, CheckIfValidUrl) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"https://example.com", true},
      {"http://user:pw@example.com:8080/a?b#c", true},
      {"ftp://[::1]/file", true},
      {"https://\xE4\xBE\x8B\xE3\x81\x88.jp/", true},
      {"example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"://example.com", false},
      {"1http://example.com", false},
      {"https://exa mple.com/", false},
      {"https://example.com:80a/", false},
      {"https://[::1/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TURLUtils::CheckIfValidUrl(c.text), c.valid);
  }
}

TEST(UrlUtilsTest, IsDomainName) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"example.com", true},
      {"www.example.co.uk", true},
      {"my-site.org", true},
      {"ab.com", false},
      {"example.c", false},
      {"example.com.", false},
      {"example", false},
      {"-example.com", false},
      {"example-.com", false},
      {"example.123", false},
      {"", false},
      {"exa mple.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TURLUtils::IsDomainName(c.text), c.valid);
  }
}

TEST(UrlUtilsTest, OpenUrlOpensWebAndMailAddressesOnly) {
  std::vector<std::string> opened;
  {
    const test::ScopedSeam launcher(&TURLUtils::SetUrlLauncher,
                                    [&opened](const std::string& url) { opened.push_back(url); });
    for (const char* url :
         {"https://example.com/a b", "HTTP://example.com", "mailto:someone@example.com",
          "file:///etc/passwd", "-https://example.com", "--help", " https://example.com",
          "javascript:alert(1)", "ftp://example.com", "", "https:"}) {
      TURLUtils::OpenUrl(url);
    }
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a b", "HTTP://example.com",
                                              "mailto:someone@example.com"}));
}

}  // namespace
}  // namespace veq
