/*
 * Converts scriptlet rules of two other dialects into the stored syntax, checks them, and prepares
 * the script arguments for a call. convertScriptletToAdg picks the dialect by its marker;
 * ConvertUbo and ConvertAbpSnippets split the arguments, prefix the name and let StoredRule write
 * the result. isValidScriptletRule runs that conversion first and then parses each resulting rule,
 * so names are checked in their stored form. Nothing is kept between calls but the compiled
 * expressions and the built-in library.
 */
#include "engine/scriptlets/scriptlets_utils.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "engine/scriptlets/scriptlet_body.h"
#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/thread_regex.h"
#include "rules/syntax_string_utils.h"

namespace veq {
namespace {

struct TScriptletCall {
  std::string Name;
  std::vector<std::string> Args;
};

const TThreadRegex& UboMarkerRegex() {
  static const TThreadRegex regex = TThreadRegex::Compile(R"(#@?#script:inject|#@?#\s*\+js)");
  return regex;
}

const TThreadRegex& AbpCssInjectionRegex() {
  // Tells CSS rules from snippets, which share the marker: "example.org#$#body { color: red }"
  // ends in a brace block and matches, while "example.org#$#log a" does not.
  static const TThreadRegex regex = TThreadRegex::Compile(R"(#@?\$#.+?\s*\{.*\}\s*$)");
  return regex;
}

const TThreadRegex& AbpSnippetArgsRegex() {
  // The quoted forms stand first so that blanks inside quotes do not split: log 'a b' c gives
  // three matches, log, 'a b' and c. The quotes stay on the match until QuoteArgument strips them.
  static const TThreadRegex regex = TThreadRegex::Compile(R"('.*?'|".*?"|\S+)");
  return regex;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The call of the first "//scriptlet" in the rule, unquoted; nullopt when there is none or it
// does not parse.
std::optional<TScriptletCall> ParseScriptletRuleSource(std::string_view rule) {
  const std::size_t start = rule.find("//scriptlet");
  if (start == std::string_view::npos) return std::nullopt;
  TAdgScriptletBody body;
  try {
    body = ParseAdgScriptletBody(rule.substr(start));
  } catch (const VeqRulesException&) {
    return std::nullopt;
  }
  TScriptletCall call;
  std::vector<std::string> values = UnquotedScriptletParameters(body);
  // An empty call parses, so it comes back as a call with an empty name and not as nullopt;
  // isInvalidAdg and isValidScriptletRule rely on that difference.
  if (values.empty()) return call;
  call.Name = std::move(values.front());
  call.Args.assign(std::make_move_iterator(values.begin() + 1),
                   std::make_move_iterator(values.end()));
  return call;
}

// An argument of another dialect in apostrophes: an outer pair of equal quotes (or a lone
// quote) goes, apostrophes inside become quotation marks.
std::string QuoteArgument(std::string_view arg) {
  if (!arg.empty() && (arg.front() == '\'' || arg.front() == '"') && arg.front() == arg.back()) {
    arg = arg.size() == 1 ? std::string_view() : arg.substr(1, arg.size() - 2);
  }
  std::string out = "'";
  // The stored form uses apostrophes as its delimiters, so one inside the value would end it
  // early: "it's" in quotation marks becomes 'it"s'.
  for (const char c : arg) out += c == '\'' ? '"' : c;
  out += '\'';
  return out;
}

// Domains "example.org" and the arguments a and b give "example.org#%#//scriptlet('a', 'b')". With
// no arguments the call is empty, which for an exception is the form without a name.
std::string StoredRule(std::string_view domains, bool exception,
                       const std::vector<std::string>& args) {
  std::string rule(domains);
  rule += exception ? "#@%#//scriptlet(" : "#%#//scriptlet(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) rule += ", ";
    rule += QuoteArgument(args[i]);
  }
  rule += ')';
  return rule;
}

// Joins the half-open range from..to; an empty range gives an empty string.
std::string Join(const std::vector<std::string>& pieces, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ", ";
    out += pieces[i];
  }
  return out;
}

bool IsAliasOf(std::string_view canonical, std::string_view name) {
  const IScriptletWrapPtr entry = TScriptletLibrary::Builtin().Find(canonical);
  if (!entry) return false;
  const std::vector<std::string>& aliases = entry->AllAliases();
  return std::find(aliases.begin(), aliases.end(), name) != aliases.end();
}

// The selector arguments of remove-class and remove-attr may hold commas: everything after
// the first argument is one argument again, but for a trailing behaviour argument.
void RegroupSelectors(std::vector<std::string>& pieces) {
  if (pieces.size() <= 2) return;
  std::size_t restEnd = pieces.size();
  std::optional<std::string> behaviour;
  const std::string& last = pieces.back();
  if (Contains(last, "asap") || Contains(last, "stay") || Contains(last, "complete")) {
    // This must be a copy, because the resize below destroys the element that last refers to.
    behaviour = last;
    --restEnd;
  }
  std::string selectors = TStringUtils::replaceAll(Join(pieces, 2, restEnd), "\\,", ",");
  pieces.resize(2);
  pieces.push_back(std::move(selectors));
  if (behaviour) pieces.push_back(std::move(*behaviour));
}

// Traced for "example.org##+js(set, a, 1)": the domains are "example.org", the pieces set, a and
// 1, the name "ubo-set.js", and the result is "example.org#%#//scriptlet('ubo-set.js', 'a', '1')".
std::string ConvertUbo(std::string_view rule, const TRegexMatch& marker) {
  const std::string_view domains = rule.substr(0, marker.Index);
  const std::size_t open = rule.find('(');
  const std::size_t close = rule.rfind(')');
  const std::string argText =
      TStringUtils::Substring(rule, open == std::string_view::npos ? 0 : static_cast<int>(open) + 1,
                              close == std::string_view::npos ? -1 : static_cast<int>(close));

  std::vector<std::string> pieces;
  // Blank arguments leave no pieces, so "#@#+js()" becomes "#@%#//scriptlet()", the exception
  // without a name.
  if (!TStringUtils::Trim(argText).empty()) {
    for (int start = 0;;) {
      // An escaped comma does not split: "a\,b, c" gives two pieces, and the backslash is dropped
      // further down. A comma at the very end adds an empty last piece.
      const int comma = FindNextUnescaped(argText, ',', start);
      const int end = comma < 0 ? static_cast<int>(argText.size()) : comma;
      pieces.emplace_back(TStringUtils::Trim(std::string_view(argText).substr(start, end - start)));
      if (comma < 0) break;
      start = comma + 1;
    }
  }
  if (!pieces.empty()) {
    std::string name = "ubo-" + pieces.front();
    if (!Contains(pieces.front(), ".js")) name += ".js";
    // The library is asked with the prefixed name, since that is the spelling its alias lists are
    // compared with. Regrouping has to come before the loop below, while the pieces are still
    // split at every unescaped comma.
    if (IsAliasOf("remove-class", name) || IsAliasOf("remove-attr", name)) {
      RegroupSelectors(pieces);
    }
    for (std::string& piece : pieces) {
      // Only a piece that is exactly "$" is doubled; a "$" within longer text stays as it is.
      piece = piece == "$" ? "$$" : TStringUtils::replaceAll(piece, "\\,", ",");
    }
    // Set after the loop, so the replacements there do not touch the finished name.
    pieces.front() = std::move(name);
  }
  // The exception sign is looked for in the matched marker alone, so an "@" in the domains or
  // arguments has no effect.
  return StoredRule(domains, Contains(marker.Value, "@"), pieces);
}

std::vector<std::string> ConvertAbpSnippets(std::string_view rule) {
  // The caller has checked that one of the two markers is there, so the search below succeeds.
  // "#@$#" does not contain "#$#", which makes the absence of the latter enough to tell an
  // exception.
  const bool exception = !Contains(rule, "#$#");
  const std::string_view marker = exception ? "#@$#" : "#$#";
  const std::size_t at = rule.find(marker);
  const std::string_view domains = rule.substr(0, at);
  const std::string_view snippets = rule.substr(at + marker.size());

  std::vector<std::string> rules;
  // Each piece between semicolons becomes its own rule with the same domains: "log a; trace b"
  // gives one call of 'abp-log' and one of 'abp-trace'. Blank pieces, such as the one after a
  // trailing semicolon, are skipped, so a list of nothing else returns no rules.
  for (int start = 0; start <= static_cast<int>(snippets.size());) {
    const int semicolon = FindNextUnquoted(snippets, ';', start);
    const int end = semicolon < 0 ? static_cast<int>(snippets.size()) : semicolon;
    const std::string_view piece = TStringUtils::Trim(snippets.substr(start, end - start));
    if (!piece.empty()) {
      std::vector<std::string> args;
      for (TRegexMatch& match : AbpSnippetArgsRegex().Matches(piece)) {
        args.push_back(std::move(match.Value));
      }
      if (args.empty()) throw VeqRulesException("Invalid ABP snippet args");
      args.front().insert(0, "abp-");
      rules.push_back(StoredRule(domains, exception, args));
    }
    if (semicolon < 0) break;
    start = semicolon + 1;
  }
  return rules;
}

bool IsUboRule(std::string_view rule) {
  return Contains(rule, "##+js") || Contains(rule, "##script:inject") || Contains(rule, "#@#+js") ||
         Contains(rule, "#@#script:inject");
}

bool IsAbpSnippetRule(std::string_view rule) {
  return (Contains(rule, "#$#") || Contains(rule, "#@$#")) && !AbpCssInjectionRegex().IsMatch(rule);
}

}  // namespace

bool TScriptletsUtils::GetScriptlet(std::string_view name, const std::vector<std::string>& args,
                                    std::string_view frameUrl, std::string_view sourceRuleText,
                                    IScriptletWrapPtr& scriptlet, std::string& params) noexcept {
  scriptlet = nullptr;
  params.clear();
  // The method is noexcept, so an exception that escaped would end the process; a failed
  // allocation or library load is reported as false instead.
  try {
    IScriptletWrapPtr found = TScriptletLibrary::Builtin().Find(name);
    if (!found) return false;
    TScriptletSource source;
    source.name = name;
    source.args = args;
    source.domainName = frameUrl;
    source.ruleText = sourceRuleText;
    // These are the two arguments of the function: the source object, then the array. The list
    // args appears in both, so for one argument a the text ends in ,["a"].
    params = source.ToJson() + "," + ScriptletArgsJson(args);
    // Set last, so on any failure before this point the output is still null.
    scriptlet = std::move(found);
    return true;
  } catch (...) {
    params.clear();
    return false;
  }
}

bool TScriptletsUtils::IsValidScriptletName(std::string_view name) {
  return !name.empty() && TScriptletLibrary::Builtin().Find(name) != nullptr;
}

std::vector<std::string> TScriptletsUtils::convertScriptletToAdg(std::string_view rule) {
  // Comments go first, or one that merely quotes a rule of another dialect would be converted.
  if (rule.starts_with('!')) return {std::string(rule)};
  if (IsUboRule(rule)) {
    if (const TRegexMatch marker = UboMarkerRegex().Match(rule); marker.Success) {
      return {ConvertUbo(rule, marker)};
    }
  }
  if (IsAbpSnippetRule(rule)) return ConvertAbpSnippets(rule);
  if (isInvalidAdg(rule)) return {};
  return {std::string(rule)};
}

bool TScriptletsUtils::isValidScriptletRule(std::string_view ruleText) {
  if (ruleText.empty()) return false;
  const std::vector<std::string> rules = convertScriptletToAdg(ruleText);
  // all_of is true for an empty range, so without this test a broken stored call would count as
  // valid.
  if (rules.empty()) return false;
  return std::all_of(rules.begin(), rules.end(), [](const std::string& rule) {
    const std::optional<TScriptletCall> call = ParseScriptletRuleSource(rule);
    if (call && !call->Name.empty()) return IsValidScriptletName(call->Name);
    // Reached when the name is empty or no call was parsed; then only the exception marker makes
    // the rule valid. "#@%#//scriptlet()" passes and "#%#//scriptlet()" does not, while a named
    // exception is still checked against the library above.
    return Contains(rule, "#@%#");
  });
}

bool TScriptletsUtils::isInvalidAdg(std::string_view rule) {
  return !rule.starts_with('!') && Contains(rule, "#//scriptlet") &&
         !ParseScriptletRuleSource(rule).has_value();
}

}  // namespace veq
