#pragma once
// The value of $removeheader: the response header a rule removes («location»), or, written
// «request:name», the request header. Headers that security or the protocol depend on (CORS,
// CSP, framing, content type and length, host, connection and the like) are never removed: such
// a rule parses and removes nothing.

#include <optional>
#include <string>
#include <string_view>

#include "rules/modifiers/advanced_modifier.h"

namespace veq {

class TRemoveHeaderModifier final : public IAdvancedModifier {
 public:
  // The value is lower-cased (ASCII). Raises VeqRulesException "Invalid $removeheader rule,
  // removeheader value must not be empty" for an empty value on a blocking rule.
  TRemoveHeaderModifier(std::string_view value, bool isAllowlist);

  const std::string& GetValue() const override { return value_; }
  bool IsRequest() const { return isRequest_; }
  // The header to remove from a message of that side; none for the other side, an empty name
  // and a name that may not be removed.
  std::optional<std::string> GetHeaderName(bool isRequestSide) const;

 private:
  std::string value_;
  bool isRequest_ = false;
  std::optional<std::string> headerName_;
};

}  // namespace veq
