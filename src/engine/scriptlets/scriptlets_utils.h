#pragma once
// Scriptlet rules: the script a rule's call becomes, the check of scriptlet names, and the
// conversion of the two other dialects users may write, «example.org##+js(name, arg)» and
// «example.org#$#snippet arg; snippet arg», into the stored «example.org#%#//scriptlet('name',
// 'arg')». The lookups use the built-in library (TScriptletLibrary::Builtin).

#include <string>
#include <string_view>
#include <vector>

#include "engine/scriptlets/scriptlet_library.h"

namespace veq {

// What a scriptlet rule's content starts with.
inline constexpr std::string_view kScriptletMask = "//scriptlet";

class TScriptletsUtils {
 public:
  // True when `name` is an alias in the library: `scriptlet` is its entry and `params` the
  // JSON of its TScriptletSource, a comma and the JSON array of `args`, for ApplyParams. Both
  // outputs are cleared first; never raises.
  static bool GetScriptlet(std::string_view name, const std::vector<std::string>& args,
                           std::string_view frameUrl, std::string_view sourceRuleText,
                           IScriptletWrapPtr& scriptlet, std::string& params) noexcept;
  // False for an empty name, otherwise whether the library has the alias.
  static bool IsValidScriptletName(std::string_view name);

  // The rule in the stored syntax: one rule for a uBlock Origin call, one per snippet for an
  // Adblock Plus snippet list, none for a broken stored call; comments and other rules come
  // back unchanged. Raises VeqRulesException "Invalid ABP snippet args" only.
  static std::vector<std::string> convertScriptletToAdg(std::string_view rule);
  // Every rule of the conversion calls a scriptlet of the library, or is an exception without
  // a name (which turns off every scriptlet of the page).
  static bool isValidScriptletRule(std::string_view ruleText);
  // Not a comment, holds "#//scriptlet", and its call does not parse.
  static bool isInvalidAdg(std::string_view rule);
};

}  // namespace veq
