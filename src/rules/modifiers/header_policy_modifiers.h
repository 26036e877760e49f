#pragma once
// The values of $csp, $permissions and $referrerpolicy: the policy a rule adds to a response as
// a Content-Security-Policy, Permissions-Policy or Referrer-Policy header. An empty value is
// allowed on an allowlist rule only, where it cancels every rule of its kind. Every value
// becomes a header line, so control characters are refused ("Invalid character in header value:
// %s").

#include <string>
#include <string_view>

#include "rules/modifiers/advanced_modifier.h"

namespace veq {

// Raises VeqRulesException for a control character other than tab, which would split or end
// the header line the value is written into.
void CheckHeaderValue(std::string_view value);

class TCspModifier final : public IAdvancedModifier {
 public:
  // Raises VeqRulesException "Invalid $CSP rule: CSP directive must not be empty" and, for a
  // value holding "report-" in any case, "Forbidden CSP directive: " with the lower-cased value.
  TCspModifier(std::string_view value, bool isAllowlist);

  const std::string& GetValue() const override { return value_; }
  bool IsAllowlist() const { return isAllowlist_; }

 private:
  std::string value_;
  bool isAllowlist_;
};

class TPermissionsModifier final : public IAdvancedModifier {
 public:
  // Stores the policy with every "\," and "|" turned into ",". Raises VeqRulesException
  // "Invalid $permissions rule: permissions directive must not be empty".
  TPermissionsModifier(std::string_view value, bool isAllowlist);

  const std::string& GetValue() const override { return value_; }

 private:
  std::string value_;
};

class TReferrerPolicyModifier final : public IAdvancedModifier {
 public:
  // One of the eight Referrer-Policy tokens (case-sensitive), else VeqRulesException "Invalid
  // $referrerpolicy rule: invalid Referrer-Policy directive '%s'".
  TReferrerPolicyModifier(std::string_view value, bool isAllowlist);

  const std::string& GetValue() const override { return value_; }

 private:
  std::string value_;
};

}  // namespace veq
