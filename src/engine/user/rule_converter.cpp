/*
 * Rewrites one line of a filter list from the syntax of other dialects into the stored syntax;
 * TRuleConverter::Convert is the way through all the steps. Blank lines and comments leave early,
 * lines with a cosmetic marker pass through a chain of text rewrites, and other lines have their
 * options split off, renamed and joined again. What is not finished by then is tried as a
 * scriptlet and as a redirect rule. The answer is a list because one line can become several; an
 * empty list means a broken scriptlet was dropped, and VeqRulesException reports a line that
 * cannot be converted. No state but the compiled patterns survives a call.
 */
#include "engine/user/rule_converter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <set>
#include <tuple>

#include "engine/cosmetic/cosmetic_rule_marker.h"
#include "engine/css/css_extended_tokenizer.h"
#include "engine/css/css_injection_body.h"
#include "engine/css/css_token_stream.h"
#include "engine/scriptlets/scriptlets_utils.h"
#include "engine/storage/rule_factory.h"
#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/thread_regex.h"
#include "rules/modifier_syntax.h"
#include "rules/modifiers/list_items.h"
#include "rules/modifiers/redirects.h"
#include "rules/simple_regex.h"
#include "rules/syntax_string_utils.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;

constexpr std::string_view kMatchesPath = ":matches-path(";
constexpr std::string_view kNotMatchesPath = ":not(:matches-path(";
constexpr std::string_view kResponseHeader = "responseheader(";
// The upper bound of the length test that replaces ":min-text-length".
constexpr int kMaxTextLength = 262144;

// An option name of the other dialects and its stored name; `flip` negates the option.
struct TOptionName {
  std::string_view written;
  std::string_view stored;
  bool flip;
};
constexpr std::array<TOptionName, 11> kOptionNames = {{
    {"first-party", "third-party", true},
    {"1p", "third-party", true},
    {"3p", "third-party", false},
    {"xhr", "xmlhttprequest", false},
    {"css", "stylesheet", false},
    {"frame", "subdocument", false},
    {"queryprune", "removeparam", false},
    {"doc", "document", false},
    {"ghide", "generichide", false},
    {"ehide", "elemhide", false},
    {"shide", "specifichide", false},
}};

// Options that stand for whole other options; "mp4" stands for two.
struct TOptionReplacement {
  std::string_view written;
  std::string_view stored;
};
constexpr std::array<TOptionReplacement, 3> kOptionReplacements = {{
    {"empty", "redirect=nooptext"},
    {"inline-script",
     "csp=script-src 'self' 'unsafe-eval' http: https: data: blob: mediastream: filesystem:"},
    {"inline-font",
     "csp=font-src 'self' 'unsafe-eval' http: https: data: blob: mediastream: filesystem:"},
}};
constexpr std::string_view kMp4 = "mp4";

const TThreadRegex& StyleRegex() {
  // Both groups are greedy: the first runs to the last ":style(" and the second to the last ")"
  // after it. ".ad:style(color: red)" gives ".ad" and "color: red".
  static const TThreadRegex regex = TThreadRegex::Compile(R"((.*):style\((.*)\))");
  return regex;
}
const TThreadRegex& ResponseHeaderRegex() {
  // The lookahead refuses an argument written as "/.../". The match ends right after the opening
  // parenthesis, so the header name starts at its end.
  static const TThreadRegex regex =
      TThreadRegex::Compile(R"(##\^responseheader\((?!\/.+\/\)))", TRegexOption::IgnoreCase);
  return regex;
}
const TThreadRegex& ResponseHeaderExceptionRegex() {
  static const TThreadRegex regex =
      TThreadRegex::Compile(R"(#@#\^responseheader\((?!\/.+\/\)))", TRegexOption::IgnoreCase);
  return regex;
}

// "%s" of a message filled in order.
std::string Format(std::string_view message, std::initializer_list<std::string_view> values) {
  std::string text;
  auto value = values.begin();
  for (std::size_t i = 0; i < message.size(); ++i) {
    // A "%s" without a value left is copied as it stands, and surplus values are ignored.
    if (message.substr(i, 2) == "%s" && value != values.end()) {
      text += *value++;
      ++i;
    } else {
      text.push_back(message[i]);
    }
  }
  return text;
}

// "# comment" and "#### section" of hosts files.
std::optional<std::string> ConvertHashComment(std::string_view rule) {
  // The blank after "#" matters: "##.ad" and "#@#.ad" are rules and must not become comments.
  if (rule.starts_with("# ") || rule.starts_with("####")) return "! " + std::string(rule);
  return std::nullopt;
}

// The ")" that closes a parenthesis opened just before `from`; "(" and ")" right after a
// backslash do not count. npos when it is never closed.
std::size_t ClosingParenthesis(std::string_view text, std::size_t from) {
  // Starts at 1 for the parenthesis already open. In "a(b)c)" from 0 the depth goes to 2, back to
  // 1 at the first ")" and to 0 at the last, so the answer is 5.
  int depth = 1;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (i > 0 && text[i - 1] == '\\') continue;
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// «example.org##.ad:matches-path(/page)» to «[$path=/page]example.org##.ad».
std::string ConvertMatchesPath(std::string rule) {
  const TCosmeticRuleMarkerPosition found = FindCosmeticRuleMarker(rule);
  if (found.Position < 0) return rule;
  const std::string_view marker = CosmeticRuleMarkerText(found.Kind);
  const std::size_t contentStart = static_cast<std::size_t>(found.Position) + marker.size();
  // Searched after the marker, so the same text among the domains is not taken for the call.
  const std::size_t matchesPath = rule.find(kMatchesPath, contentStart);
  if (matchesPath == std::string::npos) return rule;
  const std::size_t notMatchesPath = rule.find(kNotMatchesPath, contentStart);
  // The negated form contains the plain one, so finding the plain text says nothing about
  // negation; the longer text is looked for separately and then decides where the call begins.
  const bool negated = notMatchesPath != std::string::npos;
  const std::size_t call = negated ? notMatchesPath : matchesPath;
  const std::size_t argStart = call + (negated ? kNotMatchesPath : kMatchesPath).size();
  const std::size_t argEnd = ClosingParenthesis(rule, argStart);
  if (argEnd == std::string::npos) return rule;

  // The views below all point into `rule`, which must stay unmodified until the result is put
  // together.
  const std::string_view text = rule;
  const std::string_view pattern = text.substr(0, static_cast<std::size_t>(found.Position));
  const std::string_view before = text.substr(contentStart, call - contentStart);
  // The negated form has a second ")" to skip, the one of ":not("; the minimum keeps the position
  // inside the text when that one is absent.
  const std::size_t afterStart = std::min(argEnd + (negated ? 2 : 1), text.size());
  const std::string_view after = TStringUtils::Trim(text.substr(afterStart));
  const std::string_view written = text.substr(argStart, argEnd - argStart);
  const bool isRegex = TSimpleRegex::isRegexPattern(written);
  std::string arg(written);
  if (negated) {
    // An expression loses its slashes before it is wrapped, other patterns are translated first.
    // With "/page/" the inner text is "page" and the argument becomes "/^((?!page).)*$/", which
    // matches only a text where "page" starts at no position.
    const std::string inner = isRegex && written.size() >= 2
                                  ? std::string(written.substr(1, written.size() - 2))
                                  : TSimpleRegex::patternToRegex(written);
    arg = "/^((?!" + inner + ").)*$/";
  }
  if (isRegex) arg = TSimpleRegex::escapeRegexSpecials(arg, TRegexEscapeMode::List);
  return "[$path=" + arg + "]" + std::string(pattern) + std::string(marker) + std::string(before) +
         std::string(after);
}

bool HasStrictExtendedCss(std::string_view selector) {
  return TCssTokenStream(selector).HasAnySelectorExtendedCssNodeStrict();
}

// «example.org##.ad:style(color: red)» to «example.org#$#.ad { color: red }».
std::string ConvertStyleRule(std::string rule) {
  if (!TStringUtils::Contains(rule, ":style")) return rule;
  std::string_view marker;
  std::string_view replacement;
  auto byContent = [&rule](std::string_view split, std::string_view extended,
                           std::string_view plain) {
    const std::string_view after = std::string_view(rule).substr(rule.find(split) + split.size());
    // Only the selector decides, so the declarations after the last ":style(" are cut off before
    // the check.
    return HasStrictExtendedCss(after.substr(0, after.rfind(":style("))) ? extended : plain;
  };
  // A marker that already says extended maps straight to the extended form; for the two plain
  // markers the selector has to be examined.
  if (TStringUtils::Contains(rule, "#?#")) {
    marker = "#?#";
    replacement = "#$?#";
  } else if (TStringUtils::Contains(rule, "#@?#")) {
    marker = "#@?#";
    replacement = "#@$?#";
  } else if (TStringUtils::Contains(rule, "#@#")) {
    marker = "#@#";
    replacement = byContent(marker, "#@$?#", "#@$#");
  } else if (TStringUtils::Contains(rule, "##")) {
    marker = "##";
    replacement = byContent(marker, "#$?#", "#$#");
  } else {
    return rule;
  }
  const std::size_t at = rule.find(marker);
  const std::string_view domains = std::string_view(rule).substr(0, at);
  // A rule without domains is left as written.
  if (domains.empty()) return rule;
  const TRegexMatch match = StyleRegex().Match(std::string_view(rule).substr(at + marker.size()));
  // The text ":style" alone, without the parenthesized part, is not converted.
  if (!match.Success || match.Groups.size() < 3) return rule;
  return std::string(domains) + std::string(replacement) + match.Groups[1].Value + " { " +
         match.Groups[2].Value + " }";
}

// ":before" and ":after" written with one colon get the second.
std::string ConvertPseudoElements(std::string rule) {
  if (!TStringUtils::Contains(rule, ":before") && !TStringUtils::Contains(rule, ":after"))
    return rule;
  if (!TStringUtils::Contains(rule, "##") && !TStringUtils::Contains(rule, "#@#") &&
      !TStringUtils::Contains(rule, "#$#") && !TStringUtils::Contains(rule, "#@$#")) {
    return rule;
  }
  std::string out;
  out.reserve(rule.size() + 4);
  for (std::size_t i = 0; i < rule.size(); ++i) {
    out.push_back(rule[i]);
    // A colon that follows another one is passed over, so "::before" stays as it is while
    // ".ad:before" becomes ".ad::before".
    if (rule[i] != ':' || (i > 0 && rule[i - 1] == ':')) continue;
    const std::string_view rest = std::string_view(rule).substr(i + 1);
    if (rest.starts_with("before") || rest.starts_with("after")) out.push_back(':');
  }
  return out;
}

// «example.org##.ad:remove()» to «example.org#$?#.ad { remove: true; }».
std::string ConvertRemoveRule(std::string rule) {
  if (!TStringUtils::Contains(rule, "##") || TStringUtils::Contains(rule, "#?#") ||
      !rule.ends_with(":remove()"))
    return rule;
  return TStringUtils::replaceAll(TStringUtils::replaceAll(rule, "##", "#$?#"), ":remove()",
                                  " { remove: true; }");
}

// Empty (after trimming) answers false.
bool ParseDecimal(std::string_view text, long long& value) {
  // std::from_chars takes a minus sign but no plus sign, so the plus is removed by hand.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to fill the whole text: "12px" is refused, and so is a value too large for long
  // long.
  return error == std::errc() && end == text.data() + text.size();
}

// The replacement of ":has-text(arg)" or ":min-text-length(arg)".
std::string HtmlPseudoClassReplacement(std::string_view name, std::string_view argument) {
  const std::string_view trimmed = TStringUtils::Trim(argument);
  if (trimmed.empty()) {
    throw VeqRulesException(
        Format("Special pseudo-class selector '%s' requires an argument", {name}));
  }
  // The argument goes on untrimmed, as its blanks may be part of the text to find; trimming only
  // served the check for an empty one.
  if (name == "has-text") return ":contains(" + std::string(argument) + ")";
  long long length = 0;
  if (!ParseDecimal(trimmed, length) || length > std::numeric_limits<int>::max() ||
      length < std::numeric_limits<int>::min()) {
    throw VeqRulesException(
        Format("Argument of special pseudo-class selector '%s' must be an integer, got '%s'",
               {name, trimmed}));
  }
  if (length < 0) {
    throw VeqRulesException(Format(
        "Argument of special pseudo-class selector '%s' must be a positive integer, got '%s'",
        {name, trimmed}));
  }
  return ":contains(/^(?=.{" + std::to_string(length) + "," + std::to_string(kMaxTextLength) +
         "}$).*/s)";
}

// The selector of a uBlock Origin HTML filter with its pseudo-classes in the stored syntax.
std::string ConvertHtmlSelector(std::string_view selector) {
  struct TReplacement {
    std::size_t start = 0;  // of the colon
    std::size_t argStart = 0;
    std::size_t end = 0;  // after the ")"
    std::string name;
    std::string text;
  };
  // Collected in the order of the text and not overlapping, since a replacement opens and closes
  // at depth 0; the splicing at the end relies on both.
  std::vector<TReplacement> replacements;
  std::optional<TReplacement> open;
  std::optional<VeqRulesException> error;  // raised once the tokenizer has returned
  int depth = 0;
  bool afterBracket = false;  // the next non-whitespace token follows a "[" at depth 0
  TTokenType previous = TTokenType::ttEof;
  std::size_t previousStart = 0;
  // Raised for names that belong to the stored syntax: a selector may use one dialect or the
  // other, not both.
  const VeqRulesException mixed("Invalid HTML filtering rule: Mixed AdGuard and uBlock syntax");

  const auto onToken = [&](TTokenType type, std::size_t start, std::size_t end,
                           const TStopProc& stop) {
    const std::string_view text = selector.substr(start, end - start);
    // Whitespace does not clear the flag, so "[ wildcard" is recognized like "[wildcard".
    if (afterBracket && type != TTokenType::ttWhitespace) {
      afterBracket = false;
      if (type == TTokenType::ttIdent && (text == "tag-content" || text == "wildcard" ||
                                          text == "min-length" || text == "max-length")) {
        error = mixed;
      }
    }
    switch (type) {
      case TTokenType::ttFunction:
        // Only a function directly after a colon and outside all brackets counts. One nested in
        // another call is left as written, and the argument of an open replacement cannot start a
        // second one.
        if (depth == 0 && previous == TTokenType::ttColon) {
          const std::string_view name = text.substr(0, text.size() - 1);
          if (name == "contains") error = mixed;
          if (name == "has-text" || name == "min-text-length") {
            // The previous token is the colon, where the replacement starts; the function token
            // includes its "(", so its end is where the argument starts.
            open = TReplacement{previousStart, end, 0, std::string(name), {}};
          }
        }
        // The "(" inside the function token is closed by an ordinary parenthesis token, so it has
        // to count here.
        ++depth;
        break;
      case TTokenType::ttOpenParenthesis:
        ++depth;
        break;
      case TTokenType::ttOpenSquareBracket:
        if (depth == 0) afterBracket = true;
        ++depth;
        break;
      case TTokenType::ttCloseParenthesis:
        // Inner parentheses bring the depth back to 1 or more, so the argument of
        // ":has-text(a(b))" ends at the last one.
        if (--depth == 0 && open) {
          open->end = end;
          try {
            open->text = HtmlPseudoClassReplacement(
                open->name, selector.substr(open->argStart, start - open->argStart));
            replacements.push_back(std::move(*open));
          } catch (const VeqRulesException& e) {
            // Kept instead of passed on, so that no exception travels through the tokenizer.
            error = e;
          }
          open.reset();
        }
        break;
      case TTokenType::ttCloseSquareBracket:
        --depth;
        break;
      default:
        break;
    }
    previous = type;
    previousStart = start;
    if (error) stop();
  };
  TokenizeExtended(selector, onToken);
  if (error) throw *error;

  std::string out;
  std::size_t copied = 0;
  // Copies the text between the replacements unchanged. In "div:has-text(ad)" the replacement
  // covers 3 to 16, so "div" is followed by ":contains(ad)". A call that is not closed has added
  // no replacement and keeps its text.
  for (const TReplacement& r : replacements) {
    out.append(selector.substr(copied, r.start - copied)).append(r.text);
    copied = r.end;
  }
  out.append(selector.substr(copied));
  return out;
}

// «example.org##^responseheader(name)» to «||example.org^$removeheader=name»; none when the line
// is no such rule.
std::optional<std::string> ConvertResponseHeaderRule(std::string_view rule) {
  if (rule.starts_with('!') || !TStringUtils::Contains(rule, "#^responseheader("))
    return std::nullopt;
  bool exception = false;
  // The two patterns exclude each other at the marker: "#@#^" does not contain "##^". The
  // exception pattern is tried only when the blocking one fails.
  TRegexMatch match = ResponseHeaderRegex().Match(rule);
  if (!match.Success) {
    match = ResponseHeaderExceptionRegex().Match(rule);
    exception = true;
  }
  if (!match.Success) return std::string(rule);  // a header written as a regular expression

  const std::vector<TSyntaxListItem> domains = ParseListItems(rule.substr(0, match.Index), ',');
  if (domains.size() > 1) throw VeqRulesException("Multiple domains are not supported yet");
  // "~a.example" would otherwise become a rule for a.example only.
  if (!domains.empty() && domains.front().Exception) {
    throw VeqRulesException("Negated domains are not supported in responseheader rules");
  }
  std::string_view header = rule.substr(match.Index + match.Length);
  // Drops the closing parenthesis, which is expected as the last character: "name)" becomes
  // "name".
  if (!header.empty()) header.remove_suffix(1);
  std::string converted = exception ? "@@" : "";
  // Without a domain the pattern stays empty: "##^responseheader(name)" becomes
  // "$removeheader=name".
  if (!domains.empty()) converted += "||" + domains.front().Value + "^";
  converted += "$removeheader=";
  converted += header;
  return converted;
}

// A network rule cut at its options separator. Each option is text again, with "~" in front when
// negated, in the form ParseOption reads.
struct TResultSplitIntoDomainAndOptions {
  std::string Pattern;
  Strings Options;
  bool HasOptions = false;
};

// The options begin where every parser of network rules splits them.
TResultSplitIntoDomainAndOptions SplitIntoPatternAndOptions(std::string_view rule) {
  TResultSplitIntoDomainAndOptions result;
  const int found = FindOptionsSeparator(rule);
  if (found < 0) {
    result.Pattern = rule;
    return result;
  }
  const std::size_t separator = static_cast<std::size_t>(found);
  result.Pattern = rule.substr(0, separator);
  result.HasOptions = true;
  for (const TSyntaxParsedModifier& item : ParseModifierList(rule.substr(separator + 1))) {
    std::string option = item.Exception ? "~" : "";
    option += item.Name;
    if (item.HasValue) option += "=" + item.Value;
    result.Options.push_back(std::move(option));
  }
  return result;
}

// One option taken apart. HasValue is kept besides Value so that an option without "=" is printed
// without it; Print gives back the text that ParseOption would read as the same option.
struct TParsedModifier {
  std::string Name;
  std::string Value;
  bool HasValue = false;
  bool Exception = false;

  std::string Print() const {
    std::string text = Exception ? "~" : "";
    text += Name;
    if (HasValue) text += "=" + Value;
    return text;
  }
  bool operator==(const TParsedModifier&) const = default;
};

std::string_view TrimBlanks(std::string_view text) {
  const int start = SkipSpaces(text, 0);
  const int end = SkipSpacesBack(text) + 1;
  // Text made of blanks only would give a start at or past the end, so it answers an empty view.
  return start < end ? text.substr(start, end - start) : std::string_view();
}

TParsedModifier ParseOption(std::string_view option) {
  TParsedModifier parsed;
  std::string_view text = TrimBlanks(option);
  if (text.starts_with('~')) {
    parsed.Exception = true;
    // Trimmed again, since blanks may stand between "~" and the name.
    text = TrimBlanks(text.substr(1));
  }
  // An escaped "=" does not end the name. A position at or past the end means the option has no
  // value.
  const std::size_t eq =
      static_cast<std::size_t>(TStringUtils::FindNextUnescapedIndex(text, '=', 0));
  parsed.Name = TrimBlanks(text.substr(0, eq));
  if (eq < text.size()) {
    // "name=" is refused here, while "name" alone is a valid option without a value.
    if (eq + 1 == text.size()) throw VeqRulesException("Modifier value cannot be empty");
    parsed.Value = TrimBlanks(text.substr(eq + 1));
    parsed.HasValue = true;
  }
  return parsed;
}

// Takes apart a fixed text of the tables above at its first "=", with the negation coming from the
// option that it replaces. Nothing is trimmed or unescaped, unlike in ParseOption.
TParsedModifier OptionOf(std::string_view text, bool exception) {
  TParsedModifier option;
  const std::size_t eq = text.find('=');
  option.Name = text.substr(0, eq);
  if (eq != std::string_view::npos) {
    option.Value = text.substr(eq + 1);
    option.HasValue = true;
  }
  option.Exception = exception;
  return option;
}

// Every "csp" option becomes part of one "csp" at the end, the values joined with "; ".
void MergeCsp(std::vector<TParsedModifier>& options) {
  Strings values;
  std::vector<TParsedModifier> kept;
  for (TParsedModifier& option : options) {
    if (option.Name != "csp") {
      kept.push_back(std::move(option));
      continue;
    }
    if (!option.HasValue || option.Value.empty()) {
      throw VeqRulesException("$csp modifier value is missing");
    }
    values.push_back(option.Value);
  }
  kept.push_back(TParsedModifier{"csp", TStringUtils::Join(values, "; "), true, false});
  options = std::move(kept);
}

// A set, not a scan of the kept options: a pasted line may carry thousands of options.
void DropDuplicates(std::vector<TParsedModifier>& options) {
  std::set<std::tuple<std::string_view, bool, bool, std::string_view>> seen;
  std::vector<TParsedModifier> kept;
  for (const TParsedModifier& option : options) {
    // HasValue is part of the key, so an option without a value and one with an empty value remain
    // different.
    const std::string_view value = option.HasValue ? std::string_view(option.Value) : "";
    // Copied, not moved: the keys point into `options`.
    if (seen.emplace(option.Name, option.Exception, option.HasValue, value).second) {
      kept.push_back(option);
    }
  }
  options = std::move(kept);
}

// A rule's redirect resource option in the stored syntax; true when it changed.
bool ConvertRedirectOption(std::string_view pattern, TParsedModifier& option) {
  if (option.Exception) {
    throw VeqRulesException(Format("Modifier '%s' cannot be negated", {option.Name}));
  }
  if (option.HasValue && !option.Value.empty()) {
    // Only "rewrite" changes its name; "redirect" and "redirect-rule" keep theirs, as they are
    // different options in the stored syntax.
    const std::string name = option.Name == "rewrite" ? "redirect" : option.Name;
    std::string value = TRedirectUtils::StoredResourceTitle(option.Value);
    // A resource without a stored title keeps the name it was written with.
    if (value.empty()) value = option.Value;
    // False lets ConvertOptions leave the options as the caller gave them when nothing else
    // changed.
    if (name == option.Name && value == option.Value) return false;
    option = TParsedModifier{name, value, true, false};
    return true;
  }
  // Only an exception rule may leave out the resource. For "@@||a.example^$rewrite" the option
  // becomes "redirect" without a value; a blocking rule with the same option is an error.
  if (!pattern.starts_with("@@")) {
    throw VeqRulesException(
        Format("No redirect resource specified for '%s' modifier", {option.Name}));
  }
  if (option.Name != "rewrite") return false;
  option = TParsedModifier{"redirect", {}, false, false};
  return true;
}

// Each step takes the whole line and returns it unchanged when it finds nothing of its own, and
// the next one works on the result. "example.org##.ad:matches-path(/page):style(color: red)" first
// becomes "[$path=/page]example.org##.ad:style(color: red)" and then
// "[$path=/page]example.org#$#.ad { color: red }".
std::string ConvertCosmeticRule(std::string rule) {
  rule = ConvertMatchesPath(std::move(rule));
  rule = ConvertStyleRule(std::move(rule));
  rule = ConvertPseudoElements(std::move(rule));
  rule = ConvertRemoveRule(std::move(rule));
  rule = TRuleConverter::ConvertAbpCssInjection(rule);
  return TRuleConverter::ConvertUboHtmlRule(rule);
}

// The scriptlet lines of the rule; none when they are not all valid scriptlet rules. Sets
// `dropped` when the rule is a broken scriptlet.
std::optional<Strings> ConvertScriptlet(const std::string& rule, bool& dropped) {
  Strings lines;
  try {
    lines = TScriptletsUtils::convertScriptletToAdg(rule);
  } catch (const std::exception&) {
    // A scriptlet that cannot be converted costs only its own line: the error becomes a drop
    // instead of reaching the caller of Convert.
    dropped = true;
    return std::nullopt;
  }
  if (lines.empty()) {
    // No lines can mean two things: the rule is no scriptlet, and Convert goes on with it, or it
    // is a broken one and must not be stored.
    dropped = TScriptletsUtils::isInvalidAdg(rule);
    return std::nullopt;
  }
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  if (!std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
        return TScriptletsUtils::isValidScriptletRule(line);
      })) {
    // Leaves `dropped` unset, so Convert goes on with the line as it was.
    return std::nullopt;
  }
  return lines;
}

}  // namespace

std::vector<std::string> TRuleConverter::Convert(std::string_view rule) {
  std::string line(TStringUtils::Trim(rule));
  // A blank line answers one empty string, not an empty list, which would mean a dropped rule.
  if (line.empty() || line.starts_with('!')) return {line};
  if (std::optional<std::string> comment = ConvertHashComment(line)) return {*comment};

  if (HasCosmeticMarker(line)) {
    line = ConvertCosmeticRule(std::move(line));
    // Runs after the cosmetic chain, which leaves response header rules alone. A header written as
    // an expression is also returned here, unchanged, and so does not reach the "##^" error at the
    // end.
    if (std::optional<std::string> converted = ConvertResponseHeaderRule(line)) {
      return {*converted};
    }
  } else {
    TResultSplitIntoDomainAndOptions split = SplitIntoPatternAndOptions(line);
    if (split.HasOptions) {
      // Two outcomes: a finished line, which skips the scriptlet and redirect steps, or an empty
      // list, with any renamed options written back to split.Options.
      Strings rebuilt = ConvertOptions(split.Pattern, split.Options);
      if (!rebuilt.empty()) return rebuilt;
      // The line is put together again even when no option changed, so it carries the options as
      // the parser read them.
      line = split.Pattern + "$" + TStringUtils::Join(split.Options, ",");
    }
  }

  bool dropped = false;
  if (std::optional<Strings> scriptlets = ConvertScriptlet(line, dropped)) return *scriptlets;
  // Tells a broken scriptlet from a rule that is none; without this test the broken one would be
  // returned as an ordinary rule.
  if (dropped) return {};

  if (TRedirectUtils::IsUboRedirectCompatibleWithAdg(line) ||
      TRedirectUtils::IsAbpRedirectCompatibleWithAdg(line)) {
    std::string converted = TRedirectUtils::ConvertRedirectToAdg(line);
    if (!converted.empty()) return {converted};
  }
  // The HTML conversion has already replaced this marker where it applied, so a line that still
  // has it is refused instead of stored.
  if (TStringUtils::Contains(line, "##^")) {
    throw VeqRulesException(Format("Invalid UBO script rule: %s", {line}));
  }
  return {line};
}

std::string TRuleConverter::ConvertAbpCssInjection(std::string_view rule) {
  const std::string unchanged(rule);
  if (rule.starts_with('!')) return unchanged;
  const TCosmeticRuleMarkerPosition found = FindCosmeticRuleMarker(rule);
  const TCosmeticRuleMarker kind = found.Kind;
  // Only the element hiding markers can carry a style block of that dialect; a rule that has a
  // style marker already needs no conversion.
  if (kind != TCosmeticRuleMarker::cmElementHiding &&
      kind != TCosmeticRuleMarker::cmElementHidingException &&
      kind != TCosmeticRuleMarker::cmElementHidingExtCss &&
      kind != TCosmeticRuleMarker::cmElementHidingExtCssException) {
    return unchanged;
  }
  const std::string_view marker = CosmeticRuleMarkerText(kind);
  const std::size_t markerAt = static_cast<std::size_t>(found.Position);
  const std::string_view content = rule.substr(markerAt + marker.size());
  // These beginnings mark HTML filters and scriptlets, whose arguments may contain braces of their
  // own. The plain search for a brace spares most rules the tokenizer.
  if (content.starts_with('^') || content.starts_with("+js(") ||
      content.starts_with("script:inject(") ||
      (!TStringUtils::Contains(content, "{") && !TStringUtils::Contains(content, "}"))) {
    return unchanged;
  }
  bool hasBrace = false;
  // Only the tokenizer can tell a brace of the syntax from one inside a string, as in [title="{"].
  // One is enough to decide, so it stops there.
  TokenizeExtended(
      content, [&hasBrace](TTokenType type, std::size_t, std::size_t, const TStopProc& stop) {
        if (type == TTokenType::ttOpenCurlyBracket || type == TTokenType::ttCloseCurlyBracket) {
          hasBrace = true;
          stop();
        }
      });
  if (!hasBrace) return unchanged;

  const TCssInjectionRuleBody body = ParseAdgCssInjectionBody(content);
  const bool exception = IsExceptionMarker(marker);
  std::string_view injection;
  // Removing an element needs the extended marker even when the selector is plain CSS:
  // "example.org##.ad { remove: true; }" gets "#$?#", while the same selector with "color: red;"
  // gets "#$#".
  if (body.Remove || HasStrictExtendedCss(body.SelectorList)) {
    injection = exception ? "#@$?#" : "#$?#";
  } else {
    injection = exception ? "#@$#" : "#$#";
  }
  return std::string(rule.substr(0, markerAt)) + std::string(injection) +
         PrintAdgCssInjectionBody(body);
}

std::string TRuleConverter::ConvertUboHtmlRule(std::string_view rule) {
  const std::string unchanged(rule);
  if (rule.starts_with('!')) return unchanged;
  bool exception = false;
  // The marker is looked for as text. Its length is needed too, because "##^" takes three
  // characters and the exception form "#@#^" four.
  std::size_t markerAt = rule.find("##^");
  std::size_t markerLength = 3;
  if (markerAt == std::string_view::npos) {
    markerAt = rule.find("#@#^");
    markerLength = 4;
    exception = true;
  }
  if (markerAt == std::string_view::npos) return unchanged;
  const std::string_view selector = rule.substr(markerAt + markerLength);
  // Shares the marker with HTML filters but is no selector; ConvertResponseHeaderRule handles it
  // afterwards.
  if (selector.starts_with(kResponseHeader)) return unchanged;
  if (TStringUtils::Trim(selector).empty()) {
    throw VeqRulesException("Selector list of HTML filtering rule must not be empty");
  }
  // "example.org##^div:has-text(ad)" becomes "example.org$$div:contains(ad)", and the exception
  // form gets "$@$" in the same place.
  return std::string(rule.substr(0, markerAt)) + (exception ? "$@$" : "$$") +
         ConvertHtmlSelector(selector);
}

// Translates the options one by one. Renamed options are written back to `options` and the answer
// is empty; when an option was replaced by whole other ones, the answer is the complete rule as
// well. With nothing to change, `options` is not touched.
std::vector<std::string> TRuleConverter::ConvertOptions(std::string_view pattern,
                                                        std::vector<std::string>& options) {
  std::vector<TParsedModifier> parsed;
  bool changed = false;
  bool rebuild = false;
  bool mergeCsp = false;
  for (const std::string& text : options) {
    TParsedModifier option = ParseOption(text);
    // An option without a name is kept as its full text in the name field, so printing returns it
    // exactly as it came.
    if (option.Name.empty()) {
      parsed.push_back(TParsedModifier{text, {}, false, false});
      continue;
    }
    const auto name =
        std::find_if(kOptionNames.begin(), kOptionNames.end(),
                     [&option](const TOptionName& n) { return n.written == option.Name; });
    if (name != kOptionNames.end()) {
      option.Name = name->stored;
      // Negated twice is not negated: "1p" becomes "~third-party" and "~1p" becomes "third-party",
      // while "~3p", which does not flip, stays negated.
      option.Exception = option.Exception != name->flip;
      parsed.push_back(std::move(option));
      changed = true;
      continue;
    }
    if (option.Name == kMp4) {
      // Both parts take over the negation of the written option.
      parsed.push_back(OptionOf("redirect=noopmp4-1s", option.Exception));
      parsed.push_back(OptionOf("media", option.Exception));
      changed = rebuild = true;
      continue;
    }
    const auto replacement =
        std::find_if(kOptionReplacements.begin(), kOptionReplacements.end(),
                     [&option](const TOptionReplacement& r) { return r.written == option.Name; });
    if (replacement != kOptionReplacements.end()) {
      TParsedModifier replaced = OptionOf(replacement->stored, option.Exception);
      // Noted only for a "csp" that came from the table; a rule with its own "csp" options alone
      // is not merged.
      mergeCsp = mergeCsp || replaced.Name == "csp";
      parsed.push_back(std::move(replaced));
      changed = rebuild = true;
      continue;
    }
    if (option.Name == "rewrite" || option.Name == "redirect" || option.Name == "redirect-rule") {
      // The call stands first so that it runs for each such option; with `changed` in front, an
      // earlier change would skip the conversion.
      changed = ConvertRedirectOption(pattern, option) || changed;
    }
    parsed.push_back(std::move(option));
  }
  if (!changed) return {};

  if (mergeCsp) MergeCsp(parsed);
  // Needed after renaming, when different spellings meet: "3p,third-party" is now the same option
  // twice, and one is kept.
  DropDuplicates(parsed);
  options.clear();
  for (const TParsedModifier& option : parsed) options.push_back(option.Print());
  // "||a.example^" with the options "mp4" and "3p" gives
  // "||a.example^$redirect=noopmp4-1s,media,third-party".
  if (rebuild) return {std::string(pattern) + "$" + TStringUtils::Join(options, ",")};
  return {};
}

}  // namespace veq
