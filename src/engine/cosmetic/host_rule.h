#pragma once
// A rule in hosts-file syntax: an address followed by host names («0.0.0.0 ads.example
// tracker.example»), or a registrable domain alone on a line. Building one never raises: a text
// of another shape gives a rule marked invalid, which a list loader discards. Immutable after
// construction. Also the host-name helpers the rule is built with.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule.h"

namespace veq {

class IHostRule : public IRule {
 public:
  virtual const std::vector<std::string>& GetHostnames() const = 0;
  // The line's address; "0.0.0.0" for a domain alone on a line.
  virtual const std::string& GetIp() const = 0;
  virtual bool IsInvalid() const = 0;
  // The host equals one of the host names (exact, case-sensitive).
  virtual bool Match(std::string_view host) const = 0;
};
using IHostRulePtr = std::shared_ptr<const IHostRule>;

class THostRule final : public IHostRule {
 public:
  // `text` is kept only when the list id or the rule index is -1.
  THostRule(std::string_view text, int filterListId, int ruleIndex);

  int GetRuleIndex() const override { return ruleIndex_; }
  std::string GetText() const override { return text_; }
  int GetFilterListId() const override { return filterListId_; }
  const std::vector<std::string>& GetHostnames() const override { return hostnames_; }
  const std::string& GetIp() const override { return ip_; }
  bool IsInvalid() const override { return invalid_; }
  bool Match(std::string_view host) const override;

 private:
  std::string text_;
  int filterListId_;
  int ruleIndex_;
  std::vector<std::string> hostnames_;
  std::string ip_;
  bool invalid_ = false;
};

// The words of a line, split at runs of spaces and tabs; a "#" ends the line and drops the word
// it stands in.
std::vector<std::string> SplitHostLine(std::string_view text);
// Lower-case ASCII letters, digits, characters above U+007F, "-", "_" and "."; at most 255
// characters, labels of at most 63, no empty label, none ending in "-" or "_"; one trailing "."
// allowed.
bool IsValidHostname(std::string_view host);
// The host of a URL-like text («scheme://user@host:port/path», «//host», «host/path»), without
// user information, port and trailing dots, ASCII lower-cased; an IPv6 literal loses its
// brackets. None for a "data:" URL, a scheme of other characters than letters, digits, "+", "-"
// and ".", an unclosed "[" and an empty host.
std::optional<std::string> ExtractHostname(std::string_view text);
// ExtractHostname gives the text itself.
bool IsExactHostname(std::string_view text);
// A valid host name that is its own registrable domain («example.org», not «a.example.org»,
// «org» or an address): IsIpAddress and GetRegistrableDomain (rules/url).
bool IsRegistrableDomainLine(std::string_view word);

}  // namespace veq
