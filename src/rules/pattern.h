#pragma once
// The URL pattern of a rule and its matcher. On first use the pattern picks the cheapest of
// three ways to match and keeps it: a substring test of the lower-cased URL (plain masks), a
// comparison of host names («||host^»), or a compiled regular expression for everything else.
// Loading a list therefore compiles nothing; a pattern is shared by every matching thread.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/text/thread_regex.h"

namespace veq {

class IRequest;

class IPattern {
 public:
  virtual ~IPattern() = default;
  // `shortcutAlreadyChecked`: the caller has seen the shortcut in the request's lower-cased URL
  // (the lookup tables find rules by it), so plain mode need not look again.
  virtual bool Match(const IRequest& request, bool shortcutAlreadyChecked) const = 0;
  // Tests a text that is no request (a host with its port, a path); host-name patterns never
  // match one, and the empty pattern matches exactly "/".
  virtual bool MatchString(std::string_view text) const = 0;
  // The pattern begins with "||", "http://", "https:/" or "://".
  virtual bool HasUriScheme() const = 0;
  virtual const std::string& GetShortcut() const = 0;  // lower-cased
  virtual const std::string& GetPattern() const = 0;
};
using IPatternPtr = std::shared_ptr<const IPattern>;

class TPattern final : public IPattern {
 public:
  // `pattern` as written in the rule, after "@@" and before the options; `matchCase` is the
  // rule's $match-case.
  TPattern(std::string_view pattern, bool matchCase);

  bool Match(const IRequest& request, bool shortcutAlreadyChecked) const override;
  bool MatchString(std::string_view text) const override;
  bool HasUriScheme() const override { return hasUriScheme_; }
  const std::string& GetShortcut() const override { return shortcut_; }
  const std::string& GetPattern() const override { return pattern_; }

 private:
  enum class Mode { Plain, Hostname, Regex };

  void Prepare() const;
  bool MatchHostname(std::string_view host) const;
  bool MatchRegex(std::string_view text) const;

  std::string pattern_;
  std::string shortcut_;
  bool hasUriScheme_;
  bool matchCase_;
  // Set once by Prepare, read-only afterwards.
  mutable std::once_flag prepared_;
  mutable Mode mode_ = Mode::Regex;
  mutable std::string hostnamePattern_;  // lower-cased
  mutable TThreadRegex regex_;
};

}  // namespace veq
