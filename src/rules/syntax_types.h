#pragma once
// The records of the network-rule syntax layer: a rule split into exception flag, pattern and
// modifiers, before any modifier is interpreted.

#include <string>
#include <vector>

namespace veq {

// One "$" option as written: "name", "~name" or "name=value" (escapes left in the value).
struct TSyntaxParsedModifier {
  std::string Name;
  std::string Value;
  bool HasValue = false;
  bool Exception = false;  // written with "~"
};

// The options in written order, duplicates kept.
struct TSyntaxParsedModifierList {
  std::vector<TSyntaxParsedModifier> Children;
};

struct TSyntaxParsedNetworkRule {
  bool Exception = false;  // "@@"
  std::string Pattern;
  bool HasModifiers = false;
  TSyntaxParsedModifierList Modifiers;
};

}  // namespace veq
