/*
 * Checks what a TRequest derives from a URL and its source: the respelt URL and its lower-case
 * copy, the hosts, their registrable domains, the domain levels with a key for each, and the
 * third-party verdict. Tests build a request, often through RequestOf, and compare its getters
 * with expected values. Expected domains rest on the shared public-suffix list, so the one test
 * that swaps that list puts it back before it ends.
 */
#include "rules/url/request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "rules/url/domain_utils.h"

namespace veq {
namespace {

using Levels = std::vector<std::string_view>;

// Copies the views into a vector, since std::span has no ==. The characters are not copied, so the
// request must outlive the result.
Levels Of(std::span<const std::string_view> levels) { return {levels.begin(), levels.end()}; }

// Fixes type, application and method, which the tests using it don't look at. An empty source
// stands for a request without one.
TRequest RequestOf(std::string_view url, std::string_view source = "") {
  return TRequest(url, source, TRequestType::Script, "app", THTTPMethod::GET);
}

// Each level comes with the key of its text.
void ExpectKeyed(std::span<const std::string_view> levels, std::span<const std::uint64_t> keys) {
  // A failed ASSERT returns from this helper alone, which keeps the loop from reading past the end
  // of a shorter keys; it is also why the helper must return void.
  ASSERT_EQ(keys.size(), levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // KeyOf tells letter case apart, so a key made from the text before lower-casing would fail
    // here.
    EXPECT_EQ(keys[i], THostTails::KeyOf(levels[i])) << levels[i];
  }
}

TEST(RequestTest, StoresWhatItWasGiven) {
  const TRequest request("https://Example.com/A.js", "https://Page.example.com/Index",
                         TRequestType::Script, "Chrome.EXE", THTTPMethod::POST);
  EXPECT_EQ(request.GetUrl(), "https://example.com/A.js");
  EXPECT_EQ(request.GetUrlLowercase(), "https://example.com/a.js");
  EXPECT_EQ(request.GetSourceUrl(), "https://page.example.com/Index");
  EXPECT_EQ(request.GetRequestType(), TRequestType::Script);
  EXPECT_EQ(request.GetMethod(), THTTPMethod::POST);
  EXPECT_EQ(request.GetAppName(), "chrome.exe");
  EXPECT_TRUE(request.GetClientTags().empty());
  EXPECT_EQ(request.GetDnsType(), "");
  // Application names are lower-cased beyond ASCII: "Ä" becomes "ä".
  EXPECT_EQ(TRequest("", "", TRequestType::Other, "ÄPP.exe", THTTPMethod::UNDEFINED).GetAppName(),
            "äpp.exe");
}

// Rules see each host in one spelling: the URL's own host is rewritten, its path keeps its case.
TEST(RequestTest, HostsHaveOneSpelling) {
  // spelled is what GetUrl must return and host what GetHostname must return: lower case, without
  // port, user information or the brackets of an IPv6 address. Where a host is respelt, one final
  // dot is dropped and no more, so "a.test.." yields "a.test.".
  struct Case {
    std::string_view url;
    std::string_view spelled;
    std::string_view host;
  };
  const std::vector<Case> cases = {
      {"http://blocked.test.:8080/Ad.js", "http://blocked.test:8080/Ad.js", "blocked.test"},
      {"http://Blocked.TEST/Ad.js", "http://blocked.test/Ad.js", "blocked.test"},
      {"http://u:p@Blocked.Test.:80/?q=A.", "http://u:p@blocked.test:80/?q=A.", "blocked.test"},
      {"https://BÜcher.test./", "https://xn--bcher-kva.test/", "xn--bcher-kva.test"},
      {"http://xn--bcher-kva.test/", "http://xn--bcher-kva.test/", "xn--bcher-kva.test"},
      {"http://[::FFFF:1]:8080/", "http://[::ffff:1]:8080/", "::ffff:1"},
      {"http://a.test../", "http://a.test./", "a.test."},
      {"blocked.test.", "blocked.test", "blocked.test"},
      // Spelled in ASCII, the host would make a scheme of itself and another host of the rest.
      {"é://Blocked.T\x05ST.", "é://Blocked.T\x05ST.", "é"},
      {"Ü.://Blocked.test/", "Ü.://Blocked.test/", "ü."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The same text serves as URL and source, so one row checks both spellings, and a request from
    // its own host must not come out as third-party.
    const TRequest request(c.url, c.url, TRequestType::Script, "", THTTPMethod::GET);
    EXPECT_EQ(request.GetUrl(), c.spelled);
    EXPECT_EQ(request.GetUrlLowercase(), InvariantLowerCase(c.spelled));
    EXPECT_EQ(request.GetHostname(), c.host);
    EXPECT_EQ(request.GetSourceUrl(), c.spelled);
    EXPECT_EQ(request.GetSourceHostname(), c.host);
    EXPECT_FALSE(request.IsThirdParty());
  }
}

TEST(RequestTest, HostsAndDomainsAreLowerCase) {
  const TRequest request("https://CDN.Example.CO.UK/X", "https://WWW.Example.co.uk/",
                         TRequestType::Image, "", THTTPMethod::GET);
  EXPECT_EQ(request.GetHostname(), "cdn.example.co.uk");
  EXPECT_EQ(request.GetDomain(), "example.co.uk");
  // Public suffixes come first, longest to shortest, then the registrable domain, then one label
  // more each time up to the host.
  EXPECT_EQ(Of(request.GetSubdomains()),
            (Levels{"co.uk", "uk", "example.co.uk", "cdn.example.co.uk"}));
  EXPECT_EQ(Of(request.GetSourceSubdomains()),
            (Levels{"co.uk", "uk", "example.co.uk", "www.example.co.uk"}));
  EXPECT_EQ(request.GetSourceHostname(), "www.example.co.uk");
  EXPECT_EQ(request.GetSourceDomain(), "example.co.uk");
  EXPECT_FALSE(request.IsThirdParty());
}

// An IP address or a host that is itself a public suffix gives one level, so "co.uk" does not add
// "uk". Levels start at labels, not after a hyphen. In a host with a leading dot the tail right
// after that dot is left out: ".x.example.com" has no "x.example.com".
TEST(RequestTest, DomainLevels) {
  const struct {
    const char* url;
    Levels levels;
  } cases[] = {
      {"https://a.b.example.co.uk/",
       {"co.uk", "uk", "example.co.uk", "b.example.co.uk", "a.b.example.co.uk"}},
      {"https://example.com/", {"com", "example.com"}},
      // the full host is always last
      {"https://a-example.com.example.com/",
       {"com", "example.com", "com.example.com", "a-example.com.example.com"}},
      {"http://192.0.2.7/", {"192.0.2.7"}},
      {"http://[2001:db8::1]/", {"2001:db8::1"}},
      {"https://co.uk/", {"co.uk"}},
      {"http://localhost/", {"localhost"}},
      {"https://example.com./", {"com", "example.com"}},
      {"https://WWW.Example.COM./", {"com", "example.com", "www.example.com"}},
      {"https://..example.com/", {"com", "example.com", "..example.com"}},
      {"https://.x.example.com/", {"com", "example.com", ".x.example.com"}},
      {"https://a..example.com/", {"com", "example.com", ".example.com", "a..example.com"}},
      // user information and port are no part of the host
      {"https://User@Sub.Example.COM:8080/x", {"com", "example.com", "sub.example.com"}},
      {"http://192.0.2.7:8080/", {"192.0.2.7"}},
      // a suffix of three labels, and enough levels that the page's own host needs more room
      {"https://a.b.k12.ma.us/", {"k12.ma.us", "ma.us", "us", "b.k12.ma.us", "a.b.k12.ma.us"}},
      {"https://a.b.c.d.example.co.uk/",
       {"co.uk", "uk", "example.co.uk", "d.example.co.uk", "c.d.example.co.uk",
        "b.c.d.example.co.uk", "a.b.c.d.example.co.uk"}},
      // internationalised hosts, in either form, in the form browsers send
      {"https://Bücher.Пример.РФ/",
       {"xn--p1ai", "xn--e1afmkfd.xn--p1ai", "xn--bcher-kva.xn--e1afmkfd.xn--p1ai"}},
      {"https://xn--e1afmkfd.xn--p1ai/", {"xn--p1ai", "xn--e1afmkfd.xn--p1ai"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const TRequest request = RequestOf(c.url);
    EXPECT_EQ(Of(request.GetSubdomains()), c.levels);
    ExpectKeyed(request.GetSubdomains(), request.GetSubdomainKeys());
    // The same levels for a source, from the page's own host or another one.
    const TRequest own = RequestOf(c.url, c.url);
    // Here the source host differs from the URL's, while in own they are equal; both must give the
    // same levels, keys and domain for the source.
    const TRequest other = RequestOf("https://page.example.org/", c.url);
    for (const TRequest* r : {&own, &other}) {
      EXPECT_EQ(Of(r->GetSourceSubdomains()), c.levels);
      ExpectKeyed(r->GetSourceSubdomains(), r->GetSourceSubdomainKeys());
      // The empty URL has no levels, and back() on an empty span is undefined.
      if (!c.levels.empty()) {
        // Compares addresses, not text: the last level must view the very characters
        // GetSourceHostname returns, not a second copy.
        EXPECT_EQ(r->GetSourceSubdomains().back().data(), r->GetSourceHostname().data());
      }
    }
    EXPECT_EQ(own.GetSourceDomain(), other.GetSourceDomain());
    EXPECT_EQ(own.GetSourceDomain(), own.GetDomain());
    EXPECT_FALSE(own.IsThirdParty());
  }
}

// More levels than a request keeps keys for in itself, and more tails than a host keeps keyed.
TEST(RequestTest, DomainLevelsOfADeepHost) {
  // Twenty labels on top of example.com give 22 levels, from "com" to the whole host, more than
  // the THostTails::kKept tails keyed in advance.
  std::string host = "example.com";
  std::vector<std::string> expected = {"com", host};
  for (int i = 1; i <= 20; ++i) {
    host = "l" + std::to_string(i) + "." + host;
    expected.push_back(host);
  }
  const TRequest request = RequestOf("https://" + host + "/", "https://" + host + "/x");
  const std::span<const std::string_view> levels = request.GetSubdomains();
  EXPECT_EQ(std::vector<std::string>(levels.begin(), levels.end()), expected);
  ExpectKeyed(levels, request.GetSubdomainKeys());
  EXPECT_EQ(request.GetSourceSubdomains().size(), expected.size());
  ExpectKeyed(request.GetSourceSubdomains(), request.GetSourceSubdomainKeys());
}

TEST(RequestTest, DomainLevelsFollowTheSuffixLevels) {
  // Replaces the shared list with two rules, so "s1.s2" is the suffix and "s2" a shorter one
  // inside it.
  TDomainUtils::PopulateICANN("s1.s2\ns2\n");
  const std::string_view host = "l1.l2.d.s1.s2";
  Levels levels;
  TRequest::AppendSubdomains(host, TURLUtils::SplitHost(host), levels);
  // Must run before the test ends, or later tests would read the two-rule list and find no
  // "co.uk". Code put between the two calls must not return early, as a failed ASSERT does.
  TDomainUtils::PopulateICANN(LoadPublicSuffixText());
  EXPECT_EQ(levels, (Levels{"s1.s2", "s2", "d.s1.s2", "l2.d.s1.s2", "l1.l2.d.s1.s2"}));
}

// No source, an equal host or a source without a registrable domain means first-party; otherwise
// registrable domains, or whole addresses, are compared. The sides are not alike: example.com from
// localhost is first-party, but co.uk from example.co.uk is third-party.
// TDomainUtils::isThirdPartyRequest differs, taking an empty referrer for another site.
TEST(RequestTest, ThirdParty) {
  const struct {
    const char* name;
    const char* url;
    const char* source;
    bool thirdParty;
  } cases[] = {
      {"no source", "https://example.com/a", "", false},
      {"same domain", "https://example.com/a", "https://www.example.com/", false},
      {"other domain", "https://example.com/a", "https://other.com/", true},
      {"same domain, other case", "https://CDN.EXAMPLE.com/", "https://example.COM/", false},
      {"same address", "http://192.0.2.1/a", "http://192.0.2.1:8080/", false},
      {"other address", "http://192.0.2.1/a", "http://192.0.2.2/", true},
      {"address from a domain", "http://192.0.2.1/a", "https://example.com/", true},
      {"domain from an address", "https://example.com/a", "http://192.0.2.1/", true},
      {"source without a registrable domain", "https://example.com/", "http://localhost/", false},
      {"bare host as source", "https://cdn.example.com/", "example.com", false},
      {"URL without a registrable domain", "\xFF\xFE", "https://example.com/", true},
      {"same host", "https://cdn.example.com/a", "https://CDN.example.com:443/", false},
      {"same host, no registrable domain", "http://localhost/a", "http://localhost/", false},
      {"same address, other port", "http://[2001:db8::1]:80/", "http://[2001:DB8::1]/", false},
      {"other public suffix", "https://example.co.uk/", "https://example.uk/", true},
      {"URL host is a public suffix", "https://co.uk/", "https://example.co.uk/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RequestOf(c.url, c.source).IsThirdParty(), c.thirdParty);
  }
}

// With no source, nothing falls back to the URL's own host.
TEST(RequestTest, WithoutSourceTheSourceFieldsAreEmpty) {
  const TRequest request = RequestOf("https://www.example.com/");
  EXPECT_EQ(request.GetSourceUrl(), "");
  EXPECT_EQ(request.GetSourceHostname(), "");
  EXPECT_EQ(request.GetSourceDomain(), "");
  EXPECT_TRUE(request.GetSourceSubdomains().empty());
}

TEST(RequestTest, LongUrlsAreCutForTheLowerCaseCopyOnly) {
  // The prefix has 20 characters, so 2480 more make 2500. Cutting at 2000 leaves 1980 letters
  // after the prefix in the lower-case copy.
  const std::string ascii = "https://example.com/" + std::string(2480, 'A');
  const TRequest request = RequestOf(ascii, ascii);
  EXPECT_EQ(request.GetUrl().size(), 2500u);
  EXPECT_EQ(request.GetUrlLowercase(), "https://example.com/" + std::string(1980, 'a'));
  // The source URL is cut to 2000 too, but its path keeps its case.
  EXPECT_EQ(request.GetSourceUrl(), ascii.substr(0, 2000));
  EXPECT_EQ(request.GetDomain(), "example.com");

  // The cap counts UTF-16 units and never splits a character: "É" is one unit, "😀" two.
  const std::string wide =
      "https://example.com/" + std::string(1979, 'x') + "\xC3\x89" + "\xF0\x9F\x98\x80" + "tail";
  // Prefix and x's fill 1999 units and "É" is the 2000th; the emoji would need two more and is
  // dropped whole, with the tail after it. The std::string copy is needed because the request is a
  // temporary that ends with this statement.
  const std::string lower(RequestOf(wide).GetUrlLowercase());
  EXPECT_EQ(lower, "https://example.com/" + std::string(1979, 'x') + "\xC3\xA9");
  // In bytes the text is 2001 long, since "é" takes two in UTF-8.
  EXPECT_EQ(Utf8ToUtf16(lower).size(), 2000u);
}

TEST(RequestTest, InvalidUtf8IsReadWithoutHarm) {
  // Invalid bytes pass through unchanged while the ASCII letters around them are lower-cased, and
  // dots still split labels, so the domain keeps the invalid label in front of "com". The source,
  // a cut-off sequence without a scheme, is read as a bare host.
  const TRequest request("https://Sub.\xFF\xC3.COM/\xE2\x82", "\xF0\x9F", TRequestType::Other,
                         "\xC3", THTTPMethod::UNDEFINED);
  EXPECT_EQ(request.GetHostname(), "sub.\xFF\xC3.com");
  EXPECT_EQ(request.GetDomain(), "\xFF\xC3.com");
  EXPECT_EQ(request.GetUrlLowercase(), "https://sub.\xFF\xC3.com/\xE2\x82");
  EXPECT_EQ(request.GetAppName(), "\xC3");
  EXPECT_EQ(request.GetSourceHostname(), "\xF0\x9F");
}

// Names match whole and in upper case: "get" and "GET " with its blank give UNDEFINED, as do the
// empty text and a method not listed, such as PROPFIND.
TEST(RequestTest, StrToHTTPMethod) {
  const struct {
    const char* name;
    THTTPMethod method;
  } cases[] = {
      {"GET", THTTPMethod::GET},         {"POST", THTTPMethod::POST},
      {"PUT", THTTPMethod::PUT},         {"DELETE", THTTPMethod::DELETE},
      {"PATCH", THTTPMethod::PATCH},     {"HEAD", THTTPMethod::HEAD},
      {"OPTIONS", THTTPMethod::OPTIONS}, {"CONNECT", THTTPMethod::CONNECT},
      {"TRACE", THTTPMethod::TRACE},     {"get", THTTPMethod::UNDEFINED},
      {"", THTTPMethod::UNDEFINED},      {"PROPFIND", THTTPMethod::UNDEFINED},
      {"GET ", THTTPMethod::UNDEFINED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StrToHTTPMethod(c.name), c.method);
  }
}

}  // namespace
}  // namespace veq
