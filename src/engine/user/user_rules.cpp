#include "engine/user/user_rules.h"

#include <exception>

#include "engine/user/rule_converter.h"
#include "foundation/files/paths.h"

namespace veq {

TUserRules::TUserRules(ILogPtr log) : TStringListBase(std::move(log)) {
  SetFilterId(kUserRulesFilterId);
  SetFilePath(Paths().CustomRulesFile);
}

std::vector<std::string> TUserRules::ItemToRules(const std::string& line) const {
  try {
    return TRuleConverter::Convert(line);
  } catch (const std::exception& e) {
    // One bad line must not take every other user rule (and the engine rebuild) with it.
    Log().Warning(std::string("[Rules] Skipped user rule: ") + e.what());
    return {};
  }
}

}  // namespace veq
