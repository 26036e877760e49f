#pragma once
// The bracketed modifier list that may open a cosmetic rule's pattern, as in
// «[$path=/page,domain=example.org]##.ad»: "path", "domain" and "url", each at most once.

#include <optional>
#include <string>
#include <string_view>

namespace veq {

struct TCosmeticRuleModifiersCollection {
  std::optional<std::string> Path;  // may be present and empty ("[$path]")
  std::optional<std::string> Domain;
  std::optional<std::string> Url;
};

// The list's text between "$" and "]". False, with an empty collection, for an empty text.
// Raises VeqRulesException for an empty list, a repeated name, a value-less name other than
// "path" and an unknown name, and with the messages of the network rules' option lists.
bool ParseCosmeticRuleModifiers(std::string_view modifiersText,
                                TCosmeticRuleModifiersCollection& collection);

}  // namespace veq
