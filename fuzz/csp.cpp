// Content Security Policies of pages and rules: a written policy reads back to itself, both
// rewrites give a policy that they leave as it is, no rewrite brings in a control character, and
// the policies rewritten in a header list gain none either, the report-only one gone. Input: the
// policy text, NUL, a policy that a rule adds.

#include "http/csp/csp.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "http/headers/http_headers.h"

namespace {

constexpr std::string_view kNonce = "N0nceN0nceN0nce0";

bool HasControlCharacterBeyond(std::string_view text, std::string_view allowed) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && allowed.find(c) == std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  using fuzz::Require;
  const auto input = fuzz::SplitInput(data, size, 2);
  const std::string_view page = input[0];
  const std::string_view rule = input[1];

  const std::string serialized = TCspValue(page).Serialize();
  Require(TCspValue(serialized).Serialize() == serialized, "a written policy reads as itself");

  const std::string rewritten = Tcsp::RewritePolicy(page, kNonce);
  Require(Tcsp::RewritePolicy(rewritten, kNonce) == rewritten,
          "a rewritten page policy is left as it is");
  Require(!HasControlCharacterBeyond(rewritten, page), "the page rewrite adds no control byte");
  const std::string light = Tcsp::RewriteRulePolicy(rule, kNonce);
  Require(Tcsp::RewriteRulePolicy(light, kNonce) == light,
          "a rewritten rule policy is left as it is");
  Require(!HasControlCharacterBeyond(light, rule), "the rule rewrite adds no control byte");

  // A header value cannot hold a line end: the list's own parser takes what a line holds.
  THTTPHeaders headers;
  headers.LoadHeaders("Content-Security-Policy: " + std::string(page) +
                      "\r\nContent-Security-Policy: " + std::string(rule) +
                      "\r\nContent-Security-Policy-Report-Only: " + std::string(page) + "\r\n\r\n");
  Tcsp::RewriteHeadersForEdit(headers, 1, kNonce);
  Require(!headers.ContainsKey("content-security-policy-report-only"),
          "the report-only policy is gone");
  if (const IHeaderValuesPtr values = headers.GetHeaderValues("content-security-policy")) {
    for (const std::string& value : values->GetHeaderValues()) {
      Require(!HasControlCharacterBeyond(value, std::string(page) + std::string(rule)),
              "a rewritten value adds no control byte");
    }
  }
  return 0;
}
