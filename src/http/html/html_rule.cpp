#include "http/html/html_rule.h"

#include <charconv>
#include <functional>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"

namespace veq {
namespace {

constexpr std::string_view kContains = ":contains(";
constexpr std::int32_t kDefaultMaxLength = 8192;
constexpr std::int32_t kDefaultSearchLevel = 3;

using TConditionProc =
    std::function<void(std::string_view name, const std::optional<std::string>& value)>;

std::string DoubleQuotes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

std::string SingleQuotes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
  }
  return out;
}

// The first ">" outside double quotes and brackets.
std::size_t FindParentSeparator(std::string_view text) {
  bool quoted = false;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '[') {
      ++depth;
    } else if (!quoted && c == ']' && depth > 0) {
      --depth;
    } else if (!quoted && c == '>' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The tag name before the first "[" and its "#id" and ".class" pieces.
void ParseTagPart(std::string_view part, std::optional<std::string>& tagName,
                  std::vector<TSelector>& selectors) {
  const std::string_view head = TStringUtils::Trim(part.substr(0, part.find('[')));
  std::size_t piece = head.find_first_of("#.");
  const std::string_view name = TStringUtils::Trim(head.substr(0, piece));
  if (!name.empty() && name != "*") tagName = std::string(name);
  while (piece != std::string_view::npos) {
    const std::size_t next = head.find_first_of("#.", piece + 1);
    const std::string_view text = head.substr(piece + 1, next - piece - 1);
    if (!text.empty()) {
      if (head[piece] == '#') {
        selectors.push_back({"id", std::string(text), TSelector::kEquals});
      } else {
        selectors.push_back({"class", std::string(text), TSelector::kToken});
      }
    }
    piece = next;
  }
}

// Each bracketed condition from the first "[": `[name]` without a value, `[name="value"]` or
// `[name*="value"]` with one ("" inside a value stands for "). A condition that does not close
// ends the scan.
void ScanConditions(std::string_view part, const TConditionProc& onCondition) {
  std::size_t open = part.find('[');
  while (open != std::string_view::npos) {
    const std::size_t close = part.find(']', open);
    const std::size_t equals = part.find('=', open);
    if (equals == std::string_view::npos || (close != std::string_view::npos && equals > close)) {
      if (close == std::string_view::npos) return;
      onCondition(part.substr(open + 1, close - open - 1), std::nullopt);
      open = part.find('[', close);
      continue;
    }
    const std::size_t first = part.find('"', equals);
    if (first == std::string_view::npos) return;
    std::size_t last = first + 1;
    for (;;) {
      last = part.find('"', last);
      if (last == std::string_view::npos) return;
      if (last + 1 < part.size() && part[last + 1] == '"') {
        last += 2;
        continue;
      }
      break;
    }
    std::string_view name = part.substr(open + 1, equals - open - 1);
    if (name.ends_with('*')) name.remove_suffix(1);
    onCondition(name, SingleQuotes(part.substr(first + 1, last - first - 1)));
    const std::size_t end = part.find(']', last + 1);
    if (end == std::string_view::npos) return;
    open = part.find('[', end);
  }
}

std::int32_t ParseInteger(std::string_view name, const std::string& value) {
  std::int32_t number = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, number);
  if (value.empty() || error != std::errc() || stop != end) {
    throw VeqRulesException(std::string(name) + " \"" + value + "\" is not a decimal integer");
  }
  return number;
}

std::vector<std::string> SplitAtCommas(std::string_view text) {
  std::vector<std::string> items;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    items.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

}  // namespace

THtmlRuleAttributes ParseHtmlRule(std::string_view content) {
  THtmlRuleAttributes rule;
  rule.ParentSearchLevel = kDefaultSearchLevel;

  std::string text(content);
  bool hasContains = false;
  const std::size_t contains = text.find(kContains);
  if (contains != std::string::npos && text.ends_with(')')) {
    hasContains = true;
    const std::size_t argStart = contains + kContains.size();
    const std::string arg = text.substr(argStart, text.size() - argStart - 1);
    if (arg.starts_with('/')) {
      const std::size_t last = arg.rfind('/');
      if (last == 0) throw VeqRulesException(":contains() expression has no closing \"/\"");
      rule.Wildcard = std::make_shared<TContentRegex>(std::string_view(arg).substr(1, last - 1),
                                                      std::string_view(arg).substr(last + 1));
      text.erase(contains);
    } else {
      text = text.substr(0, contains) + "[tag-content=\"" + DoubleQuotes(arg) + "\"]";
    }
  }

  std::string_view child = text;
  const std::size_t separator = FindParentSeparator(text);
  if (separator != std::string::npos) {
    const std::string_view parent = TStringUtils::Trim(child.substr(0, separator));
    child = TStringUtils::Trim(child.substr(separator + 1));
    ParseTagPart(parent, rule.ParentTagName, rule.ParentSelectors);
    ScanConditions(parent, [&rule](std::string_view name, const std::optional<std::string>& value) {
      if (value) {
        rule.ParentSelectors.push_back({std::string(name), *value, TSelector::kContains});
      } else {
        rule.ParentSelectors.push_back({std::string(name), {}, TSelector::kPresent});
      }
    });
  }

  ParseTagPart(child, rule.TagName, rule.Selectors);
  ScanConditions(child, [&rule](std::string_view name, const std::optional<std::string>& value) {
    if (!value) {
      rule.Selectors.push_back({std::string(name), {}, TSelector::kPresent});
    } else if (name == "tag-content") {
      rule.TagContent = *value;
    } else if (name == "wildcard") {
      rule.Wildcard = std::make_shared<TWildcard>(*value);
    } else if (name == "max-length") {
      rule.MaxLength = ParseInteger(name, *value);
    } else if (name == "min-length") {
      rule.MinLength = ParseInteger(name, *value);
    } else if (name == "parent-elements") {
      rule.ParentElements = SplitAtCommas(*value);
    } else if (name == "parent-search-level") {
      rule.ParentSearchLevel = ParseInteger(name, *value);
    } else {
      rule.Selectors.push_back({std::string(name), *value, TSelector::kContains});
    }
  });

  // Content tests without a bound of their own skip very long elements; ":contains" never does.
  if (!hasContains && !rule.MaxLength && (rule.TagContent || rule.Wildcard)) {
    rule.MaxLength = kDefaultMaxLength;
  }
  return rule;
}

}  // namespace veq
