#include "rules/pattern.h"

#include <algorithm>

#include "foundation/text/text_case.h"
#include "rules/simple_regex.h"
#include "rules/url/request.h"

namespace veq {
namespace {

bool BeginsWithScheme(std::string_view pattern) {
  return pattern.starts_with("||") || pattern.starts_with("http://") ||
         pattern.starts_with("https:/") || pattern.starts_with("://");
}

// Characters a host name may hold; a port, a path or a further separator needs the expression.
bool IsHostText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           (u >= '0' && u <= '9') || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

TPattern::TPattern(std::string_view pattern, bool matchCase)
    : pattern_(pattern),
      shortcut_(TSimpleRegex::extractShortcut(pattern)),
      hasUriScheme_(BeginsWithScheme(pattern)),
      matchCase_(matchCase) {}

void TPattern::Prepare() const {
  std::call_once(prepared_, [this] {
    if (pattern_ == shortcut_ && !matchCase_) {
      mode_ = Mode::Plain;
      return;
    }
    if (pattern_.size() == shortcut_.size() + 1 && pattern_.starts_with(shortcut_) &&
        pattern_.back() == '*') {
      mode_ = Mode::Plain;
      return;
    }
    if (pattern_.size() > 3 && pattern_.starts_with("||") && pattern_.ends_with('^')) {
      const std::string_view host = std::string_view(pattern_).substr(2, pattern_.size() - 3);
      if (IsHostText(host)) {
        // Request hosts are lower-cased with the same mapping.
        hostnamePattern_ = InvariantLowerCase(host);
        mode_ = Mode::Hostname;
        return;
      }
    }
    mode_ = Mode::Regex;
    regex_.Create(TSimpleRegex::patternToRegex(pattern_),
                  matchCase_ ? TRegexOption::None : TRegexOption::IgnoreCase);
  });
}

bool TPattern::Match(const IRequest& request, bool shortcutAlreadyChecked) const {
  Prepare();
  switch (mode_) {
    case Mode::Plain:
      return shortcutAlreadyChecked ||
             request.GetUrlLowercase().find(shortcut_) != std::string::npos;
    case Mode::Hostname:
      return MatchHostname(request.GetHostname());
    case Mode::Regex:
      break;
  }
  return MatchRegex(request.GetUrl());
}

bool TPattern::MatchString(std::string_view text) const {
  Prepare();
  if (mode_ == Mode::Hostname) return false;
  if (pattern_.empty()) return text == "/";
  if (mode_ == Mode::Plain) return text.find(shortcut_) != std::string_view::npos;
  return MatchRegex(text);
}

bool TPattern::MatchHostname(std::string_view host) const {
  if (!host.ends_with(hostnamePattern_)) return false;
  const std::size_t rest = host.size() - hostnamePattern_.size();
  return rest == 0 || host[rest - 1] == '.';
}

bool TPattern::MatchRegex(std::string_view text) const {
  return !regex_.Invalid() && regex_.IsMatch(text);
}

}  // namespace veq
