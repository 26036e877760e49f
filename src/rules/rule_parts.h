#pragma once
// The first look at every line of a filter list: is it a rule, of which kind, and where do its
// parts lie. The answer, TRuleParts, is index arithmetic on the line and nothing else, so that
// an engine build can classify and index every line without building a single rule.
//
// Positions are byte offsets into the line, ranges half-open; a blank is a space or a tab.

#include <cstdint>
#include <optional>
#include <string_view>

namespace veq {

enum class TRuleKind : std::uint8_t { rkHost = 0, rkNetwork = 1, rkCosmetic = 2 };

inline constexpr std::uint8_t kCssMarkerType = 1;
inline constexpr std::uint8_t kScriptMarkerType = 2;

// A line's parts. Fields that do not apply to the kind stay zero or false. `Text` views the
// line: the record is valid only while the line's text lives.
struct TRuleParts {
  TRuleKind Kind = TRuleKind::rkHost;
  std::string_view Text;  // the whole line as read, untrimmed
  // Network "@@", or a cosmetic marker with "@".
  bool IsException = false;
  // Network: the URL pattern after "@@" up to the options or the trimmed end.
  // Cosmetic: from the first non-blank character to the marker.
  int PatternStart = 0;
  int PatternEnd = 0;
  // Network only: the text after the options "$" up to the trimmed end.
  bool HasOptions = false;
  int OptionsStart = 0;
  int OptionsEnd = 0;
  // Network: the value of the first "domain=" option; cosmetic: the domain list; host: the
  // host names.
  bool HasDomains = false;
  int DomainsStart = 0;
  int DomainsEnd = 0;
  // Cosmetic only: 0 element hiding, 1 CSS injection (kCssMarkerType), 2 script
  // (kScriptMarkerType), 3 HTML filtering.
  std::uint8_t MarkerType = 0;
  int ContentStart = 0;  // the rule body after the marker, up to the trimmed end
  int ContentEnd = 0;
  int MarkerStart = 0;
  int MarkerEnd = 0;
  // Host only: the leading IP address.
  bool HasAddress = false;
  int AddressStart = 0;
  int AddressEnd = 0;
};

// A cosmetic marker found in a line: where its first "#" is, its length (2 to 5), its
// MarkerType and whether it marks an exception.
struct TCosmeticMarkerSpan {
  int Position = 0;
  int Length = 0;
  std::uint8_t MarkerType = 0;
  bool IsException = false;
};

struct TTextRange {
  int Start = 0;
  int End = 0;
};

// Classifies one line. False, with an empty record, for comments, lines of three characters or
// fewer after trimming, and lines that are no rule. `ignoreCosmetic` refuses cosmetic and
// HTML-filtering lines; `ignoreHost` reads blank-containing lines as network rules.
bool ParseRuleParts(std::string_view line, TRuleParts& parts, bool ignoreCosmetic,
                    bool ignoreHost) noexcept;
// The first cosmetic marker ("##", "#?#", "#%#", "#$#", "#$?#" and their "@" exceptions) of a
// line; "##" and "#@#" right after a space are no marker.
std::optional<TCosmeticMarkerSpan> FindCosmeticMarker(std::string_view line) noexcept;
// The value of the first "domain=" option in [from, to): only the first "domain" there is
// looked at; blanks may stand before "="; the value runs to the first unescaped "," or `to`.
std::optional<TTextRange> FindDomainOption(std::string_view line, int from, int to) noexcept;

}  // namespace veq
