/*
 * Checks how content security policies are rewritten so that a page also accepts the host
 * kSelfHost and a nonce. Policies sent by the page get the full rewrite, policies added by rules
 * the lighter one, and RewriteHeaders chooses between them by the position of the header value.
 * The tests go from single policy texts through TCspValue parsing to whole header lists, and end
 * with nonce generation and its storage in TFilterContext. Inputs and expected texts share the
 * placeholders {host} and {nonce}, which Expand fills in.
 */
#include "http/csp/csp.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/filters/maker_settings.h"
#include "foundation/text/string_utils.h"
#include "http/csp/csp_nonce.h"
#include "http/headers/http_headers.h"
#include "http/transactions/filter_context.h"

namespace veq {
namespace {

// Fixed, so that expected texts can be written in advance; it consists of letters and digits like
// the generated ones.
constexpr std::string_view kCspNonce = "AbCdEfGh01234567";

// The expected text with {host} and {nonce} filled in.
std::string Expand(std::string_view text) {
  // Text without placeholders comes back unchanged, which lets inputs and whole header blocks pass
  // through here as well.
  std::string result = TStringUtils::replaceAll(text, "{host}", kSelfHost);
  // NonceSource turns the bare nonce into the source expression that stands in a policy, so the
  // cases never spell out its form.
  return TStringUtils::replaceAll(result, "{nonce}", Tcsp::NonceSource(kCspNonce));
}

struct TPolicyCase {
  const char* in;
  const char* out;
};

TEST(CspTest, FullRewriteOfAPagePolicy) {
  // 'none' is replaced, since it has no meaning beside other sources. Styles get 'unsafe-inline',
  // but a nonce when a hash is listed, because browsers ignore 'unsafe-inline' next to a hash or
  // nonce. A default-src without a style directive gets a style-src derived from its own sources.
  // Reporting directives are dropped, a repeated directive counts only the first time, and
  // policies separated by commas are rewritten one by one.
  const TPolicyCase cases[] = {
      {"script-src 'none'", "script-src {host}"},
      {"script-src 'strict-dynamic' 'nonce-page'",
       "script-src 'strict-dynamic' 'nonce-page' {host} {nonce}"},
      {"script-src 'sha384-x'", "script-src 'sha384-x' {host} {nonce}"},
      {"script-src 'SHA256-x'", "script-src 'SHA256-x' {host}"},  // hash prefixes keep their case
      {"style-src 'self'", "style-src 'self' {host} 'unsafe-inline'"},
      {"style-src 'sha256-abc'", "style-src 'sha256-abc' {host} {nonce}"},
      {"default-src 'self'",
       "default-src 'self' {host} ws://{host} wss://{host} data:; "
       "style-src 'self' {host} 'unsafe-inline'"},
      {"default-src 'self' 'strict-dynamic'; style-src-elem 'none'",
       "default-src 'self' 'strict-dynamic' {host} ws://{host} wss://{host} data: {nonce}; "
       "style-src-elem {host} 'unsafe-inline'"},
      {"default-src 'self'; report-uri /csp",
       "default-src 'self' {host} ws://{host} wss://{host} data:; "
       "style-src 'self' {host} 'unsafe-inline'"},
      {"script-src 'none', img-src 'self'", "script-src {host}, img-src 'self' {host} data:"},
      {"connect-src 'none'; child-src x; frame-src x; font-src x",
       "connect-src {host} ws://{host} wss://{host} 'self'; child-src x 'self'; "
       "frame-src x 'self' data:; font-src x data:"},
      {"trusted-types foo",
       "trusted-types foo 'allow-duplicates' AGPolicy VEQPolicy VEQMenuPolicy"},
      {"upgrade-insecure-requests; script-src 'self' {host}",
       "upgrade-insecure-requests ; script-src 'self' {host}"},
      {"object-src 'none'", "object-src 'none'"},
      {"script-src a; SCRIPT-SRC b", "script-src a {host}"},
      {"  script-src\ta\r\n b  ", "script-src a b {host}"},
      {";;", ""},
      {"", ""},
      {"report-uri /r; report-to g", ""},
      {"report-uri /r, script-src a", "script-src a {host}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Tcsp::RewritePolicy(Expand(c.in), kCspNonce), Expand(c.out));
  }
}

TEST(CspTest, LightRewriteOfARulePolicy) {
  // Unlike the full rewrite, this one keeps report-uri, leaves default-src itself as it is and
  // derives script-src and style-src from it. A script-src with 'unsafe-inline' alone gets no
  // nonce, since a nonce would make browsers ignore that keyword; beside a nonce or
  // 'strict-dynamic' it is ignored already, so the nonce is added.
  const TPolicyCase cases[] = {
      {"script-src 'self'", "script-src 'self' {host} {nonce}"},
      {"script-src 'UNSAFE-INLINE'", "script-src 'UNSAFE-INLINE' {host}"},
      {"script-src 'unsafe-inline' 'nonce-x'",
       "script-src 'unsafe-inline' 'nonce-x' {host} {nonce}"},
      {"script-src 'unsafe-inline' 'strict-dynamic'",
       "script-src 'unsafe-inline' 'strict-dynamic' {host} {nonce}"},
      {"default-src 'self'",
       "default-src 'self'; script-src 'self' {host} {nonce}; style-src 'self' {nonce}"},
      {"report-uri /r; script-src 'none'", "report-uri /r; script-src {host} {nonce}"},
      {"style-src-elem 'none'", "style-src-elem {nonce}"},
      {"img-src 'none'", "img-src 'none'"},
      // A control character names a directive (one a browser ignores): it is no blank to trim,
      // or its sources would become a directive of their own.
      {"\x01 script-src 'none'", "\x01 script-src 'none'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string rewritten = Tcsp::RewriteRulePolicy(Expand(c.in), kCspNonce);
    EXPECT_EQ(rewritten, Expand(c.out));
    // A second pass must change nothing: host and nonce are not added twice, and the directives
    // derived from default-src are found instead of derived again.
    EXPECT_EQ(Tcsp::RewriteRulePolicy(rewritten, kCspNonce), rewritten);
  }
}

TEST(CspTest, PoliciesParseAndWriteBack) {
  // Each directive is written as a blank, its name, a blank and its sources, so one without
  // sources ends in a blank. This is where the blank before the semicolon in the
  // "upgrade-insecure-requests ;" case comes from.
  EXPECT_EQ(TCspValue("a x; b").Serialize(), " a x; b ");
  EXPECT_EQ(TCspValue("a; b x").Serialize(), " a ; b x");
  TCspValue policy("script-src a; img-src b");
  // Names are found and removed whatever their case.
  ASSERT_NE(policy.Find("SCRIPT-SRC"), nullptr);
  policy.Remove("Script-Src");
  EXPECT_EQ(policy.Find("script-src"), nullptr);
  EXPECT_EQ(policy.Serialize(), " img-src b");
  EXPECT_TRUE(TCspValue(" ; ").Empty());
  EXPECT_TRUE(Tcsp::IsCspEquiv("content-SECURITY-policy"));
  // The report-only name must not pass as a prefix match.
  EXPECT_FALSE(Tcsp::IsCspEquiv("content-security-policy-report-only"));
}

std::shared_ptr<THTTPHeaders> HeadersOf(const std::string& block) {
  auto headers = std::make_shared<THTTPHeaders>();
  headers->LoadHeaders(Expand(block));
  return headers;
}

std::vector<std::string> CspValues(const IBaseHeadersList& headers) {
  const IHeaderValuesPtr values = headers.GetHeaderValues("content-security-policy");
  return values ? values->GetHeaderValues() : std::vector<std::string>{};
}

TEST(CspTest, HeaderValuesFromRulesGetTheLightRewrite) {
  const struct {
    // How many values, counted from the end, came from rules. With 1, only the style-src value
    // gets the light rewrite; 5 exceeds the two values present and simply covers both.
    int ruleValues;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {"script-src 'self' {host}", "style-src 'self' {host} 'unsafe-inline'"}},
      {1, {"script-src 'self' {host}", "style-src 'self' {nonce}"}},
      {5, {"script-src 'self' {host} {nonce}", "style-src 'self' {nonce}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ruleValues);
    const auto headers = HeadersOf(
        "Content-Security-Policy: script-src 'self'\r\n"
        "Content-Security-Policy: style-src 'self'\r\n"
        "Content-Security-Policy-Report-Only: script-src 'none'\r\n\r\n");
    EXPECT_TRUE(Tcsp::RewriteHeaders(*headers, c.ruleValues, kCspNonce));
    std::vector<std::string> expected;
    for (const auto& value : c.expected) expected.push_back(Expand(value));
    EXPECT_EQ(CspValues(*headers), expected);
    // The report-only header is removed whatever the count is.
    EXPECT_FALSE(headers->ContainsKey("content-security-policy-report-only"));
    EXPECT_TRUE(headers->GetModified());
  }
}

TEST(CspTest, HeadersWithoutPoliciesAreLeftAlone) {
  const auto plain = HeadersOf("Content-Type: text/html\r\n\r\n");
  EXPECT_FALSE(Tcsp::RewriteHeaders(*plain, 0, kCspNonce));
  EXPECT_FALSE(plain->GetModified());

  const auto reportOnly =
      HeadersOf("Content-Security-Policy-Report-Only: script-src 'none'\r\n\r\n");
  // The result tells whether a policy header was present, not whether one is left: the report-only
  // header counts, although removing it empties the list.
  EXPECT_TRUE(Tcsp::RewriteHeaders(*reportOnly, 0, kCspNonce));
  EXPECT_EQ(reportOnly->Count(), 0);

  // Nothing to change: present, but not marked modified.
  const auto unchanged = HeadersOf("Content-Security-Policy: object-src 'none'\r\n\r\n");
  EXPECT_TRUE(Tcsp::RewriteHeaders(*unchanged, 0, kCspNonce));
  EXPECT_FALSE(unchanged->GetModified());
}

TEST(CspTest, ACachedPageLosesAPolicyThatAllowsTheNonce) {
  const auto withNonce = HeadersOf("Content-Security-Policy: script-src 'nonce-page'\r\n\r\n");
  // A nonce among the page's sources makes the edit variant drop the policy altogether; without
  // one, as below, the policy gets the ordinary full rewrite.
  EXPECT_TRUE(Tcsp::RewriteHeadersForEdit(*withNonce, 0, kCspNonce));
  EXPECT_FALSE(withNonce->ContainsKey("content-security-policy"));

  const auto without = HeadersOf("Content-Security-Policy: script-src 'self'\r\n\r\n");
  EXPECT_TRUE(Tcsp::RewriteHeadersForEdit(*without, 0, kCspNonce));
  EXPECT_EQ(CspValues(*without), std::vector<std::string>{Expand("script-src 'self' {host}")});

  const auto none = HeadersOf("Content-Type: text/html\r\n\r\n");
  EXPECT_FALSE(Tcsp::RewriteHeadersForEdit(*none, 0, kCspNonce));
}

TEST(CspNonceTest, SixteenCharactersOfTheAlphabetFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string nonce = GenerateCspNonce();
    ASSERT_EQ(nonce.size(), kCspNonceLength);
    for (const char c : nonce) {
      ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
          << nonce;
    }
    seen.insert(nonce);
  }
  // Sixteen characters out of 62 allow about 4.8e28 values, so a repeat within 200 draws points to
  // the generator and not to chance.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(CspNonceTest, EachDocumentKeepsItsOwnNonce) {
  TFilterContext first;
  TFilterContext second;
  // The context is handed the generator and not a value, so it can draw a nonce on first use and
  // keep it.
  const std::string firstNonce = first.GetCspNonce(GenerateCspNonce);
  const std::string secondNonce = second.GetCspNonce(GenerateCspNonce);
  EXPECT_NE(firstNonce, secondNonce);
  // The generator is passed again, yet the stored nonce must come back; otherwise a policy and the
  // page it belongs to could carry different values.
  EXPECT_EQ(first.GetCspNonce(GenerateCspNonce), firstNonce);
  EXPECT_EQ(second.GetCspNonce(GenerateCspNonce), secondNonce);
}

}  // namespace
}  // namespace veq
