/*
 * Finds the host inside URL text, cuts it into public suffix, domain and sub-domain, and rewrites
 * hosts, queries and percent escapes. Parse, HostOf, LowerCaseHost and RespellHost read the host
 * through ExtractHost, which returns a view into the caller's text; GetHost and CheckIfValidUrl
 * cut the authority by rules of their own, so their host can be spelled differently for the same
 * text. ParseHost copies into strings what SplitHost gives as views, which live only as long as
 * the host they were cut from. The one mutable state is the launcher behind OpenUrl and
 * SetUrlLauncher, guarded by a mutex.
 */
#include "rules/url/url_utils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/system/shell_open.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "foundation/text/thread_regex.h"
#include "rules/url/domain_utils.h"
#include "rules/url/ip_address.h"
#include "rules/url/punycode.h"

namespace veq {
namespace {

constexpr auto npos = std::string_view::npos;

// Cuts at the last "@", so "a@b@host" gives "host". The caller must have cut off path, query and
// fragment first, or an "@" in the path would count.
std::string_view DropUserInfo(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  return at == npos ? authority : authority.substr(at + 1);
}

constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool IsSchemeChar(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The empty test must come first, as it guards scheme[0]. "1a" is refused for its first character,
// though a digit may stand later.
bool IsScheme(std::string_view scheme) {
  if (scheme.empty() || !IsAsciiLetter(scheme[0])) return false;
  return std::all_of(scheme.begin(), scheme.end(), IsSchemeChar);
}

// What the authority scan stops at, for the byte-wise marking where there is no SSE2; scheme
// characters are marked apart, for the scan of the scheme.
enum THostByte : unsigned char { hbPlain, hbEnd, hbAt, hbOpen, hbColon, hbKinds = 7, hbScheme = 8 };

// The kind sits in the low three bits, which hbKinds masks, and the scheme flag in bit 3, so one
// table answers both questions. WithoutScheme uses the flag in either build.
constexpr std::array<unsigned char, 256> MakeHostBytes() {
  std::array<unsigned char, 256> bytes{};
  for (const char c : {'/', '\\', '?', '#'}) bytes[static_cast<unsigned char>(c)] = hbEnd;
  bytes['@'] = hbAt;
  bytes['['] = hbOpen;
  bytes[':'] = hbColon;
  for (int c = 0; c < 256; ++c) {
    if (IsSchemeChar(static_cast<char>(c))) bytes[static_cast<std::size_t>(c)] |= hbScheme;
  }
  return bytes;
}
constexpr std::array<unsigned char, 256> kHostBytes = MakeHostBytes();

// The URL after its "scheme://", or the URL itself when it has none: the scheme is the run of
// scheme characters before the first "://".
std::string_view WithoutScheme(std::string_view url) {
  // Nearly every URL a request carries is one of these.
  if (url.starts_with("https://")) return url.substr(8);
  if (url.starts_with("http://")) return url.substr(7);
  std::size_t scheme = 0;
  while (scheme < url.size() && (kHostBytes[static_cast<unsigned char>(url[scheme])] & hbScheme)) {
    ++scheme;
  }
  if (scheme > 0 && IsAsciiLetter(url[0]) && url.substr(scheme, 3) == "://") {
    url.remove_prefix(scheme + 3);
  }
  return url;
}

// Where the bytes that the authority scan stops at lie in a block of the text: bit i for byte i.
struct THostMarks {
  unsigned end = 0;  // "/", "\", "?", "#"
  unsigned at = 0;
  unsigned open = 0;
  unsigned colon = 0;
};

// Tied to the 16 bytes of an SSE2 register. It also keeps the masks within 16 bits, which leaves
// room in an unsigned for the shift by one more bit in ExtractHost.
constexpr std::size_t kBlock = 16;

// Reads exactly kBlock bytes, so the caller must pad a shorter tail. For a block that starts with
// "a.com:80/", `colon` has bit 5 set and `end` bit 8.
THostMarks MarkBlock(const char* block) {
  THostMarks marks;
#if defined(__SSE2__)
  // The load needs no alignment. Each comparison turns a matching byte into 0xFF, and movemask
  // gathers the top bit of every byte, the first byte in bit 0.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  marks.end = bits(_mm_or_si128(_mm_or_si128(is('/'), is('\\')), _mm_or_si128(is('?'), is('#'))));
  marks.at = bits(is('@'));
  marks.open = bits(is('['));
  marks.colon = bits(is(':'));
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    const unsigned bit = 1U << i;
    switch (kHostBytes[static_cast<unsigned char>(block[i])] & hbKinds) {
      case hbEnd:
        marks.end |= bit;
        break;
      case hbAt:
        marks.at |= bit;
        break;
      case hbOpen:
        marks.open |= bit;
        break;
      case hbColon:
        marks.colon |= bit;
        break;
      default:
        break;
    }
  }
#endif
  return marks;
}

// The host of Parse: after the scheme's "://" (else from the start), before the path, query or
// fragment, without user information and port; an IPv6 literal unbracketed.
//
// Every request reads two hosts, so this is one pass over the text, a block at a time: the
// authority's scan keeps its last "@" and the first "[" and ":" after it.
std::string_view ExtractHost(std::string_view url) {
  url = WithoutScheme(url);
  std::size_t start = 0;
  std::size_t open = npos;
  std::size_t colon = npos;
  std::size_t end = url.size();
  for (std::size_t base = 0; base < url.size(); base += kBlock) {
    THostMarks marks;
    if (url.size() - base >= kBlock) {
      marks = MarkBlock(url.data() + base);
    } else {
      // The tail is copied into a zeroed block so that nothing is read past the end of the text. A
      // zero byte matches no mark, so no position beyond url.size() can come out.
      std::array<char, kBlock> last{};
      std::copy(url.begin() + static_cast<std::ptrdiff_t>(base), url.end(), last.begin());
      marks = MarkBlock(last.data());
    }
    // The bytes of the block that belong to the authority.
    unsigned inside = marks.end == 0 ? ~0U : (marks.end & -marks.end) - 1;
    // A later "@" turns everything before it into user information, so a "[" or ":" found so far,
    // even in an earlier block, is forgotten.
    if (const unsigned at = marks.at & inside; at != 0) {
      const int lastAt = std::bit_width(at) - 1;
      start = base + static_cast<std::size_t>(lastAt) + 1;
      open = npos;
      colon = npos;
      // Clears the bits up to and including the "@": with lastAt 7, (2 << 7) - 1 is 255, and bits
      // 0 to 7 go. The ":" of "user:pw@" is thus not read as the start of a port.
      inside &= ~((2U << lastAt) - 1);
    }
    // Only the first "[" and ":" count, hence the npos tests: later blocks must not overwrite a
    // position already found.
    if (open == npos && (marks.open & inside) != 0) {
      open = base + static_cast<std::size_t>(std::countr_zero(marks.open & inside));
    }
    if (colon == npos && (marks.colon & inside) != 0) {
      colon = base + static_cast<std::size_t>(std::countr_zero(marks.colon & inside));
    }
    if (marks.end != 0) {
      end = base + static_cast<std::size_t>(std::countr_zero(marks.end));
      break;
    }
  }
  const std::string_view authority = url.substr(start, end - start);
  // Brackets are tried before the colon because an IPv6 literal holds colons itself: "[::1]:80"
  // gives "::1". Without a closing "]" the cut at the colon applies.
  if (open != npos) {
    open -= start;
    const std::size_t close = authority.find(']', open + 1);
    if (close != npos) return authority.substr(open + 1, close - open - 1);
  }
  return authority.substr(0, colon == npos ? npos : colon - start);
}

// Calls `visit` once more than there are separators, empty pieces included: "a&&b" gives "a", ""
// and "b", and an empty text one empty piece. Visitors have to skip the empty ones themselves.
template <typename Visit>
void ForEachPiece(std::string_view text, char separator, Visit&& visit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    visit(text.substr(start, end == npos ? npos : end - start));
    if (end == npos) return;
    start = end + 1;
  }
}

// Whether a query parameter stays (see CleanUrlParamByRegExp). `scratch` saves allocations.
bool KeepParameter(std::string_view piece, const TThreadRegex& regex, bool invert,
                   std::string& scratch) {
  // With `invert` the regex names what to keep, and the piece is tested as it stands, without an
  // added "=".
  if (invert) {
    if (regex.IsMatch(piece)) return true;
    return TURLUtils::PercentDecode(piece, scratch) && regex.IsMatch(scratch);
  }
  // A parameter without a value is tested as "name=", so that "^name=" removes it too.
  const bool addEquals = piece.find('=') == npos;
  scratch.assign(piece);
  if (addEquals) scratch.push_back('=');
  if (regex.IsMatch(scratch)) return false;
  // PercentDecode clears `scratch`, so the "=" has to be added again below. A piece that does not
  // decode has only its raw form to go by, and that did not match.
  if (!TURLUtils::PercentDecode(piece, scratch)) return true;
  if (addEquals) scratch.push_back('=');
  return !regex.IsMatch(scratch);
}

// Needs a "?" at `question` and, unless `hash` is npos, a "#" after it; otherwise the length of
// the query would wrap round. For "a?b=1#c" the positions are 1 and 5, and the query takes 5 - 1 -
// 1 = 3 characters.
TResultUrlParts SplitUrl(std::string_view url, std::size_t question, std::size_t hash) {
  TResultUrlParts parts;
  parts.path = url.substr(0, question);
  parts.query = url.substr(question + 1, hash == npos ? npos : hash - question - 1);
  if (hash != npos) parts.hash = url.substr(hash);
  return parts;
}

// A host a URI parser accepts: no controls, blanks or URI delimiters.
bool IsHostText(std::string_view host) {
  return std::none_of(host.begin(), host.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || std::string_view("<>\"{}|\\^`[]").find(c) != npos;
  });
}

// What a URI parser takes between "[" and "]": the characters of an IPv6 or IPvFuture literal,
// in any order. Not an address test (see ip_address.h).
bool IsBracketedHostText(std::string_view host) {
  return host.find_first_not_of("0123456789abcdefABCDEF:.%vV") == npos;
}

void LaunchWithXdgOpen(const std::string& url) { ShellOpen(url); }

// Guards gLauncher, which is never empty: SetUrlLauncher puts the default in place of an empty
// one, so OpenUrl can call its copy without a test.
std::mutex gLauncherLock;
TURLUtils::TUrlLauncher gLauncher = LaunchWithXdgOpen;

// Compiled on the first call and kept; the initialization of a function's static is thread-safe.
const TThreadRegex& HostNameRegex() {
  static const TThreadRegex regex =
      TThreadRegex::Compile("^[a-zA-Z0-9][a-zA-Z0-9-]{1,61}[a-zA-Z0-9](?:\\.[a-zA-Z]{2,})+$");
  return regex;
}

}  // namespace

void SplitUrlOrigin(std::string_view url, std::string_view& origin, std::string_view& rest) {
  const std::size_t scheme = url.find("://");
  // The search starts behind "://", as its own slashes would otherwise end the origin at "https:".
  const std::size_t end = scheme == npos ? npos : url.find_first_of("/?#", scheme + 3);
  origin = url.substr(0, end);
  rest = end == npos ? std::string_view() : url.substr(end);
}

TURLParseResult TURLUtils::Parse(std::string_view url) { return ParseHost(ExtractHost(url)); }

std::string_view TURLUtils::HostOf(std::string_view url) { return ExtractHost(url); }

std::string TURLUtils::LowerCaseHost(std::string_view url) {
  const std::string_view host = ExtractHost(url);
  // A host already in lower-case ASCII is copied without the Unicode conversion. Any byte from
  // 0x80 up goes through it, since it may belong to a capital letter.
  const bool lowerCase = std::none_of(host.begin(), host.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
  });
  return lowerCase ? std::string(host) : InvariantLowerCase(host);
}

namespace {

// A quick test on bytes alone. An empty host counts as canonical, so RespellHost returns false
// when the text has no host.
bool IsCanonicalHost(std::string_view host) {
  return !host.ends_with('.') && std::none_of(host.begin(), host.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
  });
}

}  // namespace

std::string TURLUtils::CanonicalHost(std::string_view host) {
  if (IsCanonicalHost(host)) return std::string(host);
  // A host of "." alone keeps its dot, so that a host with text never turns into an empty one.
  if (host.ends_with('.') && host.size() > 1) host.remove_suffix(1);
  std::string lower = InvariantLowerCase(host);
  if (std::none_of(lower.begin(), lower.end(),
                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return lower;
  }
  // Lower-casing comes before the conversion, so both cases of a letter get the same "xn--" label.
  // A name that HostToAscii refuses stays in its lower-case Unicode form.
  std::optional<std::string> ascii = HostToAscii(lower);
  return ascii ? std::move(*ascii) : lower;
}

bool TURLUtils::RespellHost(std::string_view url, std::string& out) {
  const std::string_view host = ExtractHost(url);
  if (IsCanonicalHost(host)) return false;
  const auto at = static_cast<std::size_t>(host.data() - url.data());
  const std::string spelled = CanonicalHost(host);
  std::string text(url.substr(0, at));
  text.append(spelled);
  text.append(url.substr(at + host.size()));
  // Text without a scheme may gain one: "é://x" is read as the host "é", "xn--9ca://x" as "x".
  const std::string_view again = ExtractHost(text);
  if (again.data() != text.data() + at || again != spelled) return false;
  out = std::move(text);
  return true;
}

TURLParseResult TURLUtils::ParseHost(std::string_view host) {
  TURLParseResult result;
  const TURLHostParts parts = SplitHost(host);
  result.hostname = host;
  result.isIP = parts.isIP;
  result.publicSuffic = parts.publicSuffix;
  result.domain = parts.domain;
  result.subdomain = parts.subdomain;
  // The domain is the suffix with one label and a dot before it, hence the - 1: "example.co.uk"
  // with "co.uk" leaves 13 - 5 - 1 = 7 characters, "example". An empty domain must be skipped, as
  // the subtraction would wrap.
  if (!parts.domain.empty()) {
    result.domainWithoutSuffix =
        parts.domain.substr(0, parts.domain.size() - parts.publicSuffix.size() - 1);
  }
  return result;
}

namespace {

// The domain parts of a host that is no address, from its public suffix and registrable domain.
TURLHostParts SplitName(std::string_view host, std::string_view publicSuffix,
                        std::string_view domain) {
  TURLHostParts parts;
  parts.publicSuffix = publicSuffix;
  parts.domain = domain;
  // The domain is a tail of the host and ends with "." + suffix, or is the host itself.
  if (!parts.domain.empty() && parts.domain.size() < host.size()) {
    parts.subdomain = host.substr(0, host.size() - parts.domain.size() - 1);
  }
  return parts;
}

// GetRegistrableDomain: the suffix is a tail that starts a label, and the domain the next longer
// one, kept already unless the host has more labels than are kept.
std::string_view DomainAfter(const THostTails& tails, std::string_view publicSuffix) {
  for (std::size_t i = 0; i + 1 < tails.Count(); ++i) {
    // Suffix and tail end at the same place in one host, so equal length means equal text. The
    // loop stops one short of the last tail because it returns the one after the match.
    if (tails.Tail(i).size() == publicSuffix.size()) return tails.Tail(i + 1);
  }
  return GetRegistrableDomain(tails.Host(), publicSuffix);
}

TURLHostParts AddressParts() {
  TURLHostParts parts;
  parts.isIP = true;
  return parts;
}

}  // namespace

TURLHostParts TURLUtils::SplitHost(std::string_view host) {
  if (host.empty()) return {};
  // Addresses are sorted out before the suffix lookup, which would otherwise treat the last number
  // of an IPv4 address as a label.
  if (IsIP(host)) return AddressParts();
  const std::string_view suffix = TDomainUtils::ExtractTld(host);
  if (suffix.empty()) return {};
  return SplitName(host, suffix, GetRegistrableDomain(host, suffix));
}

TURLHostParts TURLUtils::SplitHost(const THostTails& tails) {
  const std::string_view host = tails.Host();
  if (host.empty()) return {};
  if (IsIP(host)) return AddressParts();
  const std::string_view suffix = TDomainUtils::ExtractTld(tails);
  if (suffix.empty()) return {};
  return SplitName(host, suffix, DomainAfter(tails, suffix));
}

std::string TURLUtils::GetHost(std::string_view url) {
  std::size_t start = url.find("//");
  if (start != npos) {
    start += 2;
  } else {
    start = url.find(':');
    if (start == npos) return {};
    ++start;
  }
  std::string_view authority = url.substr(start);
  authority = DropUserInfo(authority.substr(0, authority.find_first_of("/?#")));
  std::string_view host;
  const std::size_t close = authority.find(']');
  if (authority.starts_with('[') && close != npos) {
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  return std::string(host);
}

// `text` must not view into `out`, which is cleared first. On false `out` may hold a part of the
// result. "%C3%A9" becomes the two bytes of "é", while "%FF" alone fails the UTF-8 test at the
// end.
bool TURLUtils::PercentDecode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A "%" needs two characters after it, so at least three must be left; this also keeps the two
    // reads below within the text.
    if (text.size() - i < 3) return false;
    const int hi = HexDigitValue(text[i + 1]);
    const int lo = HexDigitValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return IsValidUtf8(out);
}

std::string TURLUtils::PercentEncode(std::string_view text) {
  std::string out;
  AppendPercentEncoded(out, text);
  return out;
}

// `text` must not view into `out`, whose buffer may move. A space becomes "%20" and "é", two bytes
// in UTF-8, "%C3%A9". The shift works on the unsigned byte, so the index into kHex stays within 0
// to 15.
void TURLUtils::AppendPercentEncoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
}

std::string TURLUtils::GetDomain(std::string_view url) { return RemoveWww(GetHost(url)); }

std::string TURLUtils::RemoveWww(std::string_view host) {
  if (host.starts_with("www.")) host.remove_prefix(4);
  return std::string(host);
}

std::optional<std::string> TURLUtils::GetRelativeUrl(std::string_view url) {
  const std::size_t scheme = url.find("://");
  // Without a scheme the search starts at 2, past the leading slashes of "//host/path".
  const std::size_t from = scheme != npos ? scheme + 3 : 2;
  if (from >= url.size()) return std::nullopt;
  const std::size_t slash = url.find('/', from);
  if (slash == npos) return std::nullopt;
  return std::string(url.substr(slash));
}

std::string TURLUtils::CleanUrlParamByRegExp(std::string_view url, const TThreadRegex& regex,
                                             bool invert) {
  const std::size_t question = url.find('?');
  const std::size_t hash = url.find('#');
  // A "?" inside the fragment starts no query.
  if (question == npos || (hash != npos && hash < question)) return std::string(url);
  const TResultUrlParts parts = SplitUrl(url, question, hash);

  std::string kept;
  std::string scratch;
  ForEachPiece(parts.query, '&', [&](std::string_view piece) {
    if (piece.empty() || !KeepParameter(piece, regex, invert, scratch)) return;
    if (!kept.empty()) kept.push_back('&');
    kept.append(piece);
  });
  // When nothing was dropped, the text goes back exactly as it came, a lone "?" at its end
  // included.
  if (kept == parts.query) return std::string(url);

  std::string query;
  // Once the query has changed, pieces without a name, such as "=1", go as well. If nothing is
  // left, the "?" is dropped too: "/p?utm=1#f" with "^utm=" becomes "/p#f".
  ForEachPiece(kept, '&', [&](std::string_view piece) {
    if (piece.empty() || piece.starts_with('=')) return;
    if (!query.empty()) query.push_back('&');
    query.append(piece);
  });
  std::string result = parts.path;
  if (!query.empty()) result.append("?").append(query);
  result.append(parts.hash);
  return result;
}

bool TURLUtils::CheckIfValidUrl(std::string_view text) {
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == npos || !IsScheme(text.substr(0, schemeEnd))) return false;
  std::string_view authority = text.substr(schemeEnd + 3);
  authority = DropUserInfo(authority.substr(0, authority.find_first_of("/?#")));
  std::string_view host;
  std::string_view port;
  // For "[::1]:80" the "]" is at 4, the host "::1" and the port text ":80". Whatever follows the
  // bracket lands in `port`, so "[::1]x" is refused by the port test.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == npos) return false;
    host = authority.substr(1, close - 1);
    port = authority.substr(close + 1);
    if (!IsBracketedHostText(host)) return false;
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != npos) port = authority.substr(colon);
    if (!IsHostText(host)) return false;
  }
  // The ":" is still part of `port`, so digits are checked from index 1; a ":" with nothing after
  // it passes.
  if (!port.empty() && (port[0] != ':' || port.find_first_not_of("0123456789", 1) != npos)) {
    return false;
  }
  return !host.empty();
}

bool TURLUtils::IsDomainName(std::string_view text) {
  // Cheap refusals that spare the regex; it would reject these texts as well.
  if (text.empty() || text.find('.') == npos || text.ends_with('.')) return false;
  return HostNameRegex().IsMatch(text);
}

void TURLUtils::OpenUrl(const std::string& url) {
  // Web and mail addresses only: nothing that xdg-open could take for a file or an option.
  if (!StartsWithIgnoreAsciiCase(url, "http://") && !StartsWithIgnoreAsciiCase(url, "https://") &&
      !StartsWithIgnoreAsciiCase(url, "mailto:")) {
    return;
  }
  TUrlLauncher launcher;
  {
    // The launcher is copied under the lock and called outside it, so a slow one holds up no other
    // thread and one that calls SetUrlLauncher does not deadlock.
    std::lock_guard lock(gLauncherLock);
    launcher = gLauncher;
  }
  launcher(url);
}

TURLUtils::TUrlLauncher TURLUtils::SetUrlLauncher(TUrlLauncher launcher) {
  std::lock_guard lock(gLauncherLock);
  // Both moves happen under one lock, so OpenUrl never sees the moved-from launcher in between.
  TUrlLauncher previous = std::move(gLauncher);
  gLauncher = launcher ? std::move(launcher) : LaunchWithXdgOpen;
  return previous;
}

}  // namespace veq
