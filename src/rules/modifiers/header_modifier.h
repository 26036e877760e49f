#pragma once
// The value of $header: a rule matches only responses that carry the named header («x-ad»), with
// exactly a given value («x-ad:yes») or with a value a regular expression finds
// («set-cookie:/track/»). Header names compare ignoring ASCII case, values case-sensitively.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/thread_regex.h"
#include "rules/modifiers/advanced_modifier.h"

namespace veq {

// One header line of a message, as $header tests it.
struct THttpHeaderItem {
  std::string Name;
  std::string Value;
};

class IHeaderModifier : public IAdvancedModifier {
 public:
  virtual const std::string& GetHeaderName() const = 0;
  // The value condition as text: empty without one, the plain value, "/(?:)/" for an empty
  // expression, else the expression between "/".
  virtual std::string GetHeaderValueText() const = 0;
  // The same name and condition text, compared exactly; false for none.
  virtual bool SameAs(const IHeaderModifier* other) const = 0;
  // True when a header of the name satisfies the condition. Never raises.
  virtual bool MatchesHeaders(const std::vector<THttpHeaderItem>& items) const = 0;
};
using IHeaderModifierPtr = std::shared_ptr<const IHeaderModifier>;

class THeaderModifier final : public IHeaderModifier {
 public:
  // Raises VeqRulesException "$header modifier value cannot be empty" and, for an empty
  // condition or an expression that does not compile, "Invalid $header modifier value: \"%s\""
  // with the value.
  explicit THeaderModifier(std::string_view value);

  const std::string& GetValue() const override { return value_; }
  const std::string& GetHeaderName() const override { return headerName_; }
  std::string GetHeaderValueText() const override;
  bool SameAs(const IHeaderModifier* other) const override;
  bool MatchesHeaders(const std::vector<THttpHeaderItem>& items) const override;

 private:
  bool MatchesValue(std::string_view value) const;

  std::string value_;
  std::string headerName_;
  bool hasValue_ = false;
  std::string headerValue_;  // the plain condition
  bool isRegex_ = false;
  std::string regexText_;
  bool emptyRegex_ = false;
  TThreadRegex regex_;
};

}  // namespace veq
