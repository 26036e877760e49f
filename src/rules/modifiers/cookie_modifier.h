#pragma once
// The value of $cookie: which cookies a rule concerns (one name, a regular expression between
// "/", or all when the name is empty) and the options maxAge and sameSite, each after ";":
// «NAME;maxAge=3600;sameSite=lax».

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text/thread_regex.h"
#include "rules/modifiers/advanced_modifier.h"

namespace veq {

class ICookieModifier : public IAdvancedModifier {
 public:
  virtual const std::string& GetCookieName() const = 0;
  virtual std::int32_t GetMaxAge() const = 0;
  virtual bool HasMaxAge() const = 0;
  virtual const std::string& GetSameSite() const = 0;
  // False for an empty name; otherwise the name is the rule's name (case-sensitive), or the
  // rule's expression finds it, or the rule concerns all cookies.
  virtual bool MatchesCookie(std::string_view name) const = 0;
  // The value named no cookie and no expression («», «;maxAge=60»).
  virtual bool MatchesAllCookies() const = 0;
};
using ICookieModifierPtr = std::shared_ptr<const ICookieModifier>;

class TCookieModifier final : public ICookieModifier {
 public:
  // Raises VeqRulesException "Invalid $cookie regular expression", "Invalid $cookie option: "
  // with the option as written, "Invalid $cookie maxAge: " with the value and "Unknown $cookie
  // option: " with the name (names compare case-sensitively).
  explicit TCookieModifier(std::string_view value);

  const std::string& GetValue() const override { return value_; }
  const std::string& GetCookieName() const override { return cookieName_; }
  std::int32_t GetMaxAge() const override { return maxAge_; }
  bool HasMaxAge() const override { return hasMaxAge_; }
  const std::string& GetSameSite() const override { return sameSite_; }
  bool MatchesCookie(std::string_view name) const override;
  bool MatchesAllCookies() const override { return !isRegex_ && cookieName_.empty(); }

 private:
  void ParseOption(std::string_view option);

  std::string value_;
  std::string cookieName_;
  std::string sameSite_;
  std::int32_t maxAge_ = 0;
  bool hasMaxAge_ = false;
  bool isRegex_ = false;
  TThreadRegex regex_;  // set when the expression between the slashes is not empty
};

}  // namespace veq
