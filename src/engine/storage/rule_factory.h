#pragma once
// Turns one filter-list line into a cosmetic, host or network rule, and the line tests that
// decide which of them a line may be.

#include <string_view>

#include "engine/cosmetic/host_rule.h"
#include "rules/rule.h"

namespace veq {

// Null for an empty or comment line and for a kind the caller ignores. A constructor's error
// becomes «"message" in the rule: "line"»: dropped with `ignoreErrors`, else raised as
// VeqRulesException.
IRulePtr CreateRule(std::string_view text, int listId, int ruleIndex, bool ignoreNetwork,
                    bool ignoreCosmetic, bool ignoreHost, bool ignoreErrors);
// «! x», «# x», «##», «#### x», «[Adblock Plus 2.0]»; not «###id» nor «[$path=/p]##.ad».
bool IsComment(std::string_view text);
bool HasCosmeticMarker(std::string_view text) noexcept;
// Null when the text is no valid host rule.
IHostRulePtr TryCreateHostRule(std::string_view text, int listId, int ruleIndex);

}  // namespace veq
