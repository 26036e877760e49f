/*
 * Turns a rule's pattern into a matcher. The constructor settles the text, the shortcut and the
 * scheme flag; the first Match or MatchString call runs Prepare, which picks a mode once for the
 * object's lifetime. Later calls go by that mode to a substring search, MatchHostname or
 * MatchRegex.
 */
#include "rules/pattern.h"

#include <algorithm>
#include <cctype>

#include "foundation/text/text_case.h"
#include "rules/simple_regex.h"
#include "rules/url/request.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

bool BeginsWithScheme(std::string_view pattern) {
  return pattern.starts_with("||") || pattern.starts_with("http://") ||
         pattern.starts_with("https:/") || pattern.starts_with("://");
}

// Characters a host name may hold; a port, a path or a further separator needs the expression.
bool IsPlainHostText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as host text, so non-ASCII names do not force an expression; "*",
    // ":" or "/" does.
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           (u >= '0' && u <= '9') || c == '-' || c == '.' || c == '_';
  });
}

// The pattern with the host it starts with ("||host", "scheme://host") written as hosts arrive:
// "||bücher.example^" as "||xn--bcher-kva.example^". An expression is left as written.
std::string WithAsciiHost(std::string_view pattern) {
  if (std::all_of(pattern.begin(), pattern.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }) ||
      TSimpleRegex::isRegexPattern(pattern)) {
    return std::string(pattern);
  }
  std::size_t start = std::string_view::npos;
  if (pattern.starts_with("||")) {
    start = 2;
  } else if (const std::size_t scheme = pattern.find("://");
             scheme != std::string_view::npos &&
             std::all_of(
                 pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(scheme),
                 [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '|'; })) {
    // A "|" anchor may precede the scheme, and "://host" passes as well, since its scheme part is
    // empty and the host starts at 3.
    start = scheme + 3;
  }
  if (start == std::string_view::npos) return std::string(pattern);
  const std::size_t end = std::min(pattern.find_first_of("^/:*|?$", start), pattern.size());
  return std::string(pattern.substr(0, start)) +
         TURLUtils::CanonicalHost(pattern.substr(start, end - start)) +
         std::string(pattern.substr(end));
}

}  // namespace

// The shortcut and the scheme flag are computed from pattern_, the converted text, so pattern_
// must stay declared before them in the class.
TPattern::TPattern(std::string_view pattern, bool matchCase)
    : pattern_(WithAsciiHost(pattern)),
      shortcut_(TSimpleRegex::extractShortcut(pattern_)),
      hasUriScheme_(BeginsWithScheme(pattern_)),
      matchCase_(matchCase) {}

// Both match methods must call this before reading mode_, hostnamePattern_ or regex_; call_once
// makes competing threads wait until the choice is complete.
void TPattern::Prepare() const {
  std::call_once(prepared_, [this] {
    // The shortcut is lower-cased, so a pattern with capitals fails this comparison and is matched
    // by a case-insensitive expression instead.
    if (pattern_ == shortcut_ && !matchCase_) {
      mode_ = Mode::Plain;
      return;
    }
    if (pattern_.size() == shortcut_.size() + 1 && pattern_.starts_with(shortcut_) &&
        pattern_.back() == '*') {
      mode_ = Mode::Plain;
      return;
    }
    // The size test rules out "||^", which has no host. For "||a.example^", 12 characters long,
    // the host is the 9 from index 2.
    if (pattern_.size() > 3 && pattern_.starts_with("||") && pattern_.ends_with('^')) {
      const std::string_view host = std::string_view(pattern_).substr(2, pattern_.size() - 3);
      if (IsPlainHostText(host)) {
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
  // Must come before the substring search, where an empty shortcut would be found in every text.
  if (pattern_.empty()) return text == "/";
  if (mode_ == Mode::Plain) return text.find(shortcut_) != std::string_view::npos;
  return MatchRegex(text);
}

// Accepts the host itself and its subdomains. With "a.example", "x.a.example" leaves rest 2 and a
// dot before the suffix, so it matches; "xa.example" has "x" there and does not.
bool TPattern::MatchHostname(std::string_view host) const {
  if (!host.ends_with(hostnamePattern_)) return false;
  const std::size_t rest = host.size() - hostnamePattern_.size();
  return rest == 0 || host[rest - 1] == '.';
}

bool TPattern::MatchRegex(std::string_view text) const {
  return !regex_.Invalid() && regex_.IsMatch(text);
}

}  // namespace veq
