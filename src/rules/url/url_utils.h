#pragma once
// URL helpers of every matching path: the host of a URL split into public suffix, registrable
// domain and sub-domain; hosts, relative URLs and query parameters; and opening an address in
// the user's browser. None of them raises: text that cannot be read gives an empty result.
// Hosts keep the case they have in the URL; callers that compare hosts lower-case them first.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

class THostTails;
class TThreadRegex;

// A URL's host and its domain parts; all empty when the URL has no host. For an address (IsIP)
// only `hostname` and `isIP` are set.
struct TURLParseResult {
  std::string hostname;
  bool isIP = false;
  std::string subdomain;  // the host without "." + domain at its end
  std::string domain;     // GetRegistrableDomain of the host with its ExtractTld suffix
  std::string publicSuffic;
  std::string domainWithoutSuffix;
};

// The domain parts of ParseHost as views into the host, for callers that keep the host.
struct TURLHostParts {
  bool isIP = false;
  std::string_view publicSuffix;
  std::string_view domain;
  std::string_view subdomain;
};

// A URL cut at its first "?" and at the first "#" after that.
struct TResultUrlParts {
  std::string path;  // everything before "?"
  std::string query;
  std::string hash;  // from "#" on, "#" included
};

// Splits a URL after its "://" at the first "/", "?" or "#": the origin before, the rest, as it
// stands, from there. A URL without "://" is all origin.
void SplitUrlOrigin(std::string_view url, std::string_view& origin, std::string_view& rest);

class TURLUtils {
 public:
  // Opens an address; replaced in tests so that nothing is started.
  using TUrlLauncher = std::function<void(const std::string& url)>;

  // The host: after "scheme://" (else from the start) up to the first "/", "\", "?" or "#",
  // without user information and port; the text inside "[...]" when there is one. Then the
  // domain parts of ParseHost.
  static TURLParseResult Parse(std::string_view url);
  // The host that Parse reads, lower-cased (InvariantLowerCase): host names ignore case, and the
  // domain parts are then worked out once, from the lower-case host.
  static std::string LowerCaseHost(std::string_view url);
  static std::string_view HostOf(std::string_view url);  // the same host, case kept
  // The one spelling of a host that rules, lists and exceptions compare: lower-cased, one
  // trailing "." removed (DNS reads "name." as "name"), labels beyond ASCII in their "xn--" form,
  // as browsers send them.
  static std::string CanonicalHost(std::string_view host);
  // The text with the host that HostOf finds in it written as CanonicalHost; false, with `out`
  // untouched, when it is so written already, or when the text so written would show HostOf
  // another host (a text without a scheme whose host, in ASCII, makes one: "é://x").
  static bool RespellHost(std::string_view url, std::string& out);
  // The domain parts of a bare host: none for an address (IsIP, the lenient grammar); else the
  // public suffix (TDomainUtils::ExtractTld) and the one-label cut before it
  // (GetRegistrableDomain), empty when the host is its own suffix.
  static TURLParseResult ParseHost(std::string_view host);
  static TURLHostParts SplitHost(std::string_view host);  // ParseHost as views into `host`
  // The same, from the host's tails keyed already (domain_utils.h).
  static TURLHostParts SplitHost(const THostTails& tails);
  // The host of the URL without user information, port and one trailing "."; an IPv6 literal
  // keeps its brackets. Empty when the text has no host.
  static std::string GetHost(std::string_view url);
  static std::string GetDomain(std::string_view url);  // GetHost without a leading "www."
  static std::string RemoveWww(std::string_view host);
  // From the first "/" after the scheme to the end; none when the URL has no path.
  static std::optional<std::string> GetRelativeUrl(std::string_view url);
  // The query parameters of the URL that `regex` matches (raw or percent-decoded) removed, or,
  // with `invert`, all others removed. The URL unchanged when no parameter goes.
  static std::string CleanUrlParamByRegExp(std::string_view url, const TThreadRegex& regex,
                                           bool invert);
  // True when the text is an absolute URL ("scheme://") with a non-empty host.
  // Every "%" with two hex digits decoded ("+" stays); false on any other "%" or when the bytes
  // are not UTF-8.
  static bool PercentDecode(std::string_view text, std::string& out);
  // Every byte but the unreserved characters (letters, digits, "-", ".", "_", "~") as "%XX".
  static std::string PercentEncode(std::string_view text);
  // PercentEncode's text appended to `out`.
  static void AppendPercentEncoded(std::string& out, std::string_view text);
  static bool CheckIfValidUrl(std::string_view text);
  static bool IsDomainName(std::string_view text);
  // Opens an http, https or mailto address in the user's default program; other addresses are
  // ignored.
  static void OpenUrl(const std::string& url);
  // Makes `launcher` the one OpenUrl uses and returns the previous one; an empty launcher
  // restores the default (xdg-open). For tests.
  static TUrlLauncher SetUrlLauncher(TUrlLauncher launcher);
};

}  // namespace veq
