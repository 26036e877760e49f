/*
 * Validates the three policy values at construction, so that a rule object exists only with text
 * that can be written as a header line. The constructors share CheckHeaderValue, then apply their
 * own test, and relax the one for emptiness on allowlist rules. The CSP and referrer values are
 * kept as written, while the permissions value is rewritten on the way in.
 */
#include "rules/modifiers/header_policy_modifiers.h"

#include <algorithm>
#include <array>

#include "foundation/exceptions.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

constexpr std::array<std::string_view, 8> kReferrerPolicies = {"no-referrer",
                                                               "no-referrer-when-downgrade",
                                                               "origin",
                                                               "origin-when-cross-origin",
                                                               "same-origin",
                                                               "strict-origin",
                                                               "strict-origin-when-cross-origin",
                                                               "unsafe-url"};

}  // namespace

void CheckHeaderValue(std::string_view value) {
  // Tab is the one control character a header value may hold.
  const auto control = [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without the cast, refusing UTF-8 text.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  };
  if (std::any_of(value.begin(), value.end(), control)) {
    throw VeqRulesException("Invalid character in header value: " + std::string(value));
  }
}

TCspModifier::TCspModifier(std::string_view value, bool isAllowlist)
    : value_(value), isAllowlist_(isAllowlist) {
  CheckHeaderValue(value);
  if (value.empty() && !isAllowlist) {
    throw VeqRulesException("Invalid $CSP rule: CSP directive must not be empty");
  }
  const std::string lower = AsciiLowerCase(value);
  // The search covers the whole value, not just directive names, so report-uri and report-to are
  // both caught wherever they stand.
  if (lower.find("report-") != std::string::npos) {
    throw VeqRulesException("Forbidden CSP directive: " + lower);
  }
}

TPermissionsModifier::TPermissionsModifier(std::string_view value, bool isAllowlist) {
  CheckHeaderValue(value);
  // The result is never longer than the input, so one reservation is enough.
  value_.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // «a=()\,b=()|c=()» is stored as "a=(),b=(),c=()". A backslash before another character stays.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ',') {
      value_.push_back(',');
      ++i;
    } else {
      value_.push_back(value[i] == '|' ? ',' : value[i]);
    }
  }
  if (value_.empty() && !isAllowlist) {
    throw VeqRulesException("Invalid $permissions rule: permissions directive must not be empty");
  }
}

TReferrerPolicyModifier::TReferrerPolicyModifier(std::string_view value, bool isAllowlist)
    : value_(value) {
  CheckHeaderValue(value);
  // The empty value has to leave here, since the table below has no empty token.
  if (isAllowlist && value.empty()) return;
  if (std::find(kReferrerPolicies.begin(), kReferrerPolicies.end(), value) ==
      kReferrerPolicies.end()) {
    throw VeqRulesException("Invalid $referrerpolicy rule: invalid Referrer-Policy directive '" +
                            std::string(value) + "'");
  }
}

}  // namespace veq
