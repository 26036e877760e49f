/*
 * Sorts one list line into cosmetic, host or network and records where its parts lie as index
 * ranges, without parsing the contents. ParseRuleParts resets the result and hands the line to
 * Classify, which looks for a "#" marker, then an HTML filtering marker, then the shape of a hosts
 * line, and otherwise takes the line as a network rule. The matching Parse...Parts function then
 * fills in the ranges. Ranges are half-open and count from the start of the untrimmed line.
 */
#include "rules/rule_parts.h"

#include <algorithm>
#include <array>
#include <climits>

#include "foundation/text/string_utils.h"
#include "rules/syntax_string_utils.h"
#include "rules/url/ip_address.h"

namespace veq {
namespace {

// Continues the type numbers of kMarkers, which run from 0 to 2.
constexpr std::uint8_t kHtmlFilteringMarker = 3;

struct MarkerForm {
  std::string_view text;
  std::uint8_t type;
  bool exception;
  bool notAfterSpace;
};

// Tried in this order at every "#".
constexpr std::array<MarkerForm, 10> kMarkers = {{
    {"##", 0, false, true},
    {"#?#", 0, false, false},
    {"#%#", 2, false, false},
    {"#$#", 1, false, false},
    {"#$?#", 1, false, false},
    {"#@#", 0, true, true},
    {"#@?#", 0, true, false},
    {"#@%#", 2, true, false},
    {"#@$#", 1, true, false},
    {"#@$?#", 1, true, false},
}};

// "$$" or "$@$"; the last one of the line wins.
std::optional<TCosmeticMarkerSpan> FindHtmlFilteringMarker(std::string_view line) {
  std::optional<TCosmeticMarkerSpan> found;
  for (std::size_t i = line.find('$'); i != std::string_view::npos; i = line.find('$', i + 1)) {
    const std::string_view rest = line.substr(i + 1);
    if (rest.starts_with('$')) {
      found = TCosmeticMarkerSpan{static_cast<int>(i), 2, kHtmlFilteringMarker, false};
    } else if (rest.starts_with("@$")) {
      found = TCosmeticMarkerSpan{static_cast<int>(i), 3, kHtmlFilteringMarker, true};
    }
  }
  return found;
}

void SetDomains(TRuleParts& parts, int start, int end) {
  parts.HasDomains = true;
  parts.DomainsStart = start;
  parts.DomainsEnd = end;
}

// Here s and t bound the trimmed line. Returns false when a leading "[" does not open a proper
// modifier block; a marker at s itself gives a rule without domains.
bool ParseCosmeticParts(std::string_view line, int s, int t, const TCosmeticMarkerSpan& marker,
                        TRuleParts& parts) {
  const int m = marker.Position;
  if (line[s] == '[') {
    // A modifier block "[$...]" before the domains.
    const int dollar = SkipSpaces(line, s + 1);
    if (dollar >= Length(line) || line[dollar] != '$') return false;
    int close = -1;
    // Searches backwards from the marker, so a "]" inside a modifier's value does not end the
    // block early; an escaped one is passed over.
    for (int i = m - 1; i > dollar; --i) {
      if (line[i] == ']' && line[i - 1] != '\\') {
        close = i;
        break;
      }
    }
    if (close < 0) return false;
    // A domain modifier in the block takes precedence; the text between the block and the marker
    // is used when there is none.
    if (const auto domains = FindDomainOption(line, dollar + 1, close)) {
      SetDomains(parts, domains->Start, domains->End);
    } else if (const int start = SkipSpaces(line, close + 1); start < m) {
      SetDomains(parts, start, m);
    }
  } else if (s < m) {
    SetDomains(parts, s, m);
  }
  parts.Kind = TRuleKind::rkCosmetic;
  parts.MarkerType = marker.MarkerType;
  parts.IsException = marker.IsException;
  parts.PatternStart = s;
  parts.PatternEnd = m;
  parts.MarkerStart = m;
  parts.MarkerEnd = m + marker.Length;
  // An empty body is an empty range at the trimmed end.
  parts.ContentStart = std::min(SkipSpaces(line, parts.MarkerEnd), t);
  parts.ContentEnd = t;
  return true;
}

bool ParseHostParts(std::string_view line, int s, int t, TRuleParts& parts) {
  int end = t;
  if (const std::size_t hash = line.find('#', s); hash != std::string_view::npos) {
    end = std::max(SkipSpacesBack(line, static_cast<int>(hash) - 1) + 1, s);
  }
  const int tokenEnd = TStringUtils::FindNextWhitespace(line, s);
  if (IsIP(line.substr(s, tokenEnd - s))) {
    const int names = SkipSpaces(line, tokenEnd);
    if (names >= end) return false;  // an address without names
    SetDomains(parts, names, end);
    parts.HasAddress = true;
    parts.AddressStart = s;
    parts.AddressEnd = tokenEnd;
  } else {
    SetDomains(parts, s, end);
  }
  parts.Kind = TRuleKind::rkHost;
  return true;
}

// For "@@||a.example^$domain=b.example" with the separator at 14, the pattern is 2 to 14, the
// options 15 to 31 and the domains 22 to 31.
void ParseNetworkParts(std::string_view line, int s, int t, int separator, TRuleParts& parts) {
  parts.Kind = TRuleKind::rkNetwork;
  parts.IsException = line.substr(s).starts_with("@@");
  parts.PatternStart = parts.IsException ? s + 2 : s;
  parts.PatternEnd = t;
  if (separator < 0) return;
  parts.PatternEnd = separator;
  parts.HasOptions = true;
  parts.OptionsStart = separator + 1;
  parts.OptionsEnd = t;
  if (const auto domains = FindDomainOption(line, parts.OptionsStart, parts.OptionsEnd)) {
    SetDomains(parts, domains->Start, domains->End);
  }
}

bool Classify(std::string_view line, TRuleParts& parts, bool ignoreCosmetic, bool ignoreHost) {
  const int s = SkipSpaces(line, 0);
  const int t = SkipSpacesBack(line) + 1;
  // Drops blank lines, "!" comments and anything of three characters or fewer after trimming.
  if (s >= t || line[s] == '!' || t - s <= 3) return false;
  parts.Text = line;

  std::optional<TCosmeticMarkerSpan> marker = FindCosmeticMarker(line);
  if (!marker) {
    // With no marker found, a leading "#" makes the line a comment.
    if (line[s] == '#') return false;
    marker = FindHtmlFilteringMarker(line);
  }
  // An ignored or malformed cosmetic line ends here with false; falling through would read it as a
  // network rule.
  if (marker) return !ignoreCosmetic && ParseCosmeticParts(line, s, t, *marker, parts);

  // A "$" keeps the line out of the hosts branch, since option values may contain blanks. With
  // ignoreHost set, a hosts line goes on to the network branch instead of being dropped.
  if (line.find('$') == std::string_view::npos && !ignoreHost &&
      TStringUtils::HasWhitespace(line, s, t)) {
    return ParseHostParts(line, s, t, parts);
  }
  ParseNetworkParts(line, s, t, FindOptionsSeparator(line), parts);
  return true;
}

}  // namespace

bool ParseRuleParts(std::string_view line, TRuleParts& parts, bool ignoreCosmetic,
                    bool ignoreHost) noexcept {
  parts = TRuleParts{};
  // Positions are stored as int, so a longer line could not be indexed.
  if (line.size() > static_cast<std::size_t>(INT_MAX)) return false;
  if (Classify(line, parts, ignoreCosmetic, ignoreHost)) return true;
  // Classify may already have set Text when it fails; the reset means a caller sees default parts
  // after false.
  parts = TRuleParts{};
  return false;
}

// The leftmost accepted marker wins, unlike the HTML filtering search: "a.example#@#.ad" gives
// position 9, length 3 and an exception.
std::optional<TCosmeticMarkerSpan> FindCosmeticMarker(std::string_view line) noexcept {
  for (std::size_t i = line.find('#'); i != std::string_view::npos; i = line.find('#', i + 1)) {
    const std::string_view rest = line.substr(i);
    const bool afterSpace = i > 0 && line[i - 1] == ' ';
    for (const MarkerForm& form : kMarkers) {
      if (!rest.starts_with(form.text) || (form.notAfterSpace && afterSpace)) continue;
      return TCosmeticMarkerSpan{static_cast<int>(i), static_cast<int>(form.text.size()), form.type,
                                 form.exception};
    }
  }
  return std::nullopt;
}

// Returns the range of the value after "=". In "third-party,domain=a.example|~b.example,csp=x",
// searched from 0, the name is at 12 and the result is 19 to 39. An escaped comma does not end the
// value.
std::optional<TTextRange> FindDomainOption(std::string_view line, int from, int to) noexcept {
  static constexpr std::string_view kName = "domain";
  to = std::min(to, Length(line));
  from = std::max(from, 0);
  if (from >= to) return std::nullopt;
  const std::size_t name = line.find(kName, static_cast<std::size_t>(from));
  if (name == std::string_view::npos || static_cast<int>(name + kName.size()) > to) {
    return std::nullopt;
  }
  // Only the first "domain" is looked at, and only as a modifier's name: inside another
  // modifier's value («[$path=/domain=x]») it would index the rule under a host it never names.
  int before = static_cast<int>(name);
  while (before > from && (line[before - 1] == ' ' || line[before - 1] == '\t')) --before;
  if (before > from && line[before - 1] != ',' && line[before - 1] != '$') return std::nullopt;
  int i = static_cast<int>(name + kName.size());
  while (i < to && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= to || line[i] != '=') return std::nullopt;
  const int start = i + 1;
  int end = std::min(SkipSpaces(line, start), to);
  while (end < to && line[end] != ',') end += line[end] == '\\' ? 2 : 1;
  // A backslash just before the limit makes the scan step one past it, so the end is clamped.
  end = std::min(end, to);
  if (end <= start) return std::nullopt;
  return TTextRange{start, end};
}

}  // namespace veq
