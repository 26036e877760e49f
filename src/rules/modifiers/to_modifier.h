#pragma once
// The value of $to: the request's own host must be (or must not be, "~") one of these domains.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

struct TToModifier {
  std::vector<std::string> Permitted;   // lower-cased, in written order
  std::vector<std::string> Restricted;  // written with "~"
};

// Raises VeqRulesException "$to modifier value cannot be empty" and, for an empty entry or a
// lone "~", "Empty domain specified in " followed by the value as written.
TToModifier ParseToModifier(std::string_view value);

}  // namespace veq
