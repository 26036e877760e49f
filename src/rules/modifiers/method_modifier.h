#pragma once
// The value of the $method modifier: the HTTP methods a network rule is limited to
// ("get|post") or that it excludes ("~head"), never both.

#include <cstdint>
#include <string_view>
#include <vector>

namespace veq {

enum class THTTPMethod : std::uint8_t;  // rules/url/request_type.h

struct TMethodModifier {
  std::vector<THTTPMethod> Permitted;
  std::vector<THTTPMethod> Restricted;
};

// Parses a $method value: items separated by "|", each a method name in any case, "~" in front
// to exclude it; an empty item stands for UNDEFINED. Raises VeqRulesException for an empty
// value, an unknown name, or negated and plain items mixed.
TMethodModifier ParseMethodModifier(std::string_view value);

}  // namespace veq
