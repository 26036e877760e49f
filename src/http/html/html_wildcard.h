#pragma once
// The content patterns of HTML filtering rules: IWildcard answers whether an element's whole
// decoded content fits. TWildcard is the rules' own wildcard ("*" any run of characters line
// breaks included, "?" one character, everything else literal, case-sensitive, the whole content);
// TContentRegex a regular expression written "/…/flags". An expression that does not compile,
// or a match that hits the expression limits, answers false.

#include <memory>
#include <string>
#include <string_view>

#include "foundation/text/thread_regex.h"

namespace veq {

class IWildcard {
 public:
  virtual ~IWildcard() = default;
  virtual bool IsMatch(std::string_view text) const = 0;
};
using IWildcardPtr = std::shared_ptr<const IWildcard>;

class TWildcard final : public IWildcard {
 public:
  explicit TWildcard(std::string_view pattern);
  bool IsMatch(std::string_view text) const override { return regex_.IsMatch(text); }

 private:
  TThreadRegex regex_;
};

class TContentRegex final : public IWildcard {
 public:
  // `flags`: "i" ignores case, "m" makes ^ and $ match at line breaks, "s" lets "." match them;
  // other letters are ignored.
  TContentRegex(std::string_view pattern, std::string_view flags);
  bool IsMatch(std::string_view text) const override {
    return !regex_.Invalid() && regex_.IsMatch(text);
  }

 private:
  TThreadRegex regex_;
};

}  // namespace veq
