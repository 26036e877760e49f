#pragma once
// Turns one rule line written for uBlock Origin or Adblock Plus into the lines of the stored
// syntax the rule parsers read: ":style()", ":remove()", ":matches-path()", "##^" HTML filters,
// "##^responseheader()", "+js()" scriptlets, option aliases and redirect names, Adblock Plus CSS
// injection written with "##", "#$#" snippets and "rewrite=abp-resource:", and hosts-file
// comments. A line no conversion concerns comes back as it was, its network options re-spelled.
// Keeps no state: any thread may call it.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

class TRuleConverter {
 public:
  // One line as a rule, several for an Adblock Plus snippet list, none for a dropped line.
  // Raises VeqRulesException with the conversion's message for a line it cannot convert.
  static std::vector<std::string> Convert(std::string_view rule);

  // A CSS injection written with an element-hiding marker («example.org##body { x: y }»)
  // with the injection marker; any other line unchanged.
  static std::string ConvertAbpCssInjection(std::string_view rule);
  // A uBlock Origin HTML filter («example.org##^script:has-text(ads)») as «example.org$$...»;
  // any other line unchanged.
  static std::string ConvertUboHtmlRule(std::string_view rule);
  // Rewrites the network options of a rule in place (aliases, negations, redirect names). A
  // replacement option («mp4», «inline-script») gives the whole rebuilt line; otherwise the
  // answer is empty and `options` holds the printed options.
  static std::vector<std::string> ConvertOptions(std::string_view pattern,
                                                 std::vector<std::string>& options);
};

}  // namespace veq
