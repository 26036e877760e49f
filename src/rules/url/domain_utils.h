#pragma once
// Host names against the public-suffix list: the public suffix of a host, the two cuts of a host
// to its registrable domain, and whether a page is third party or a web search engine.
//
// The two cuts differ on purpose. GetRegistrableDomain keeps one label before the host's public
// suffix (ExtractTld), which is what TURLUtils::Parse gives as `domain` and what the rules match
// on; GetBaseDomain counts labels against the list, for the privacy checks only. Neither tells
// an address from a name («1.2.3.4» gives «3.4»): Parse tests IsIP and the host rule tests
// IsIpAddress (rules/url/ip_address.h) before cutting.
//
// The list is the embedded "icann" resource, loaded on first use. It is only read afterwards,
// by any number of threads; PopulateICANN replaces it and must run before any other thread
// looks a host up.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veq {

// The tails of a host that start a label («uk», «co.uk», «example.co.uk»: every domain level the
// host can have), shortest first, each with its key. The key is a hash taken from the right, so
// one pass over the host keys them all; the public-suffix list and the host indexes look levels
// up by it. The shortest kKept tails are kept; a longer one is keyed when asked for.
class THostTails {
 public:
  static constexpr std::size_t kKept = 16;

  explicit THostTails(std::string_view host);

  // The key of any text, and of its text with the ASCII letters lower-cased.
  static std::uint64_t KeyOf(std::string_view text);
  static std::uint64_t KeyOfAsciiLowerCase(std::string_view text);

  std::string_view Host() const { return host_; }
  std::size_t Count() const { return count_; }
  // True when every tail of the host is kept.
  bool Complete() const { return complete_; }
  std::string_view Tail(std::size_t i) const { return host_.substr(host_.size() - sizes_[i]); }
  std::uint64_t Key(std::size_t i) const { return keys_[i]; }
  // The key of a tail of the host that starts a label.
  std::uint64_t KeyOfTail(std::string_view tail) const;

 private:
  std::string_view host_;
  std::size_t count_ = 0;
  bool complete_ = true;
  std::array<std::uint32_t, kKept> sizes_;
  std::array<std::uint64_t, kKept> keys_;
};

class TDomainUtils {
 public:
  // The longest tail of the host (the host itself included) that the list holds; when no tail
  // with a dot is listed, the host's last label. Empty for an empty host. Case-sensitive: the
  // list is lower-case. A view into `host`.
  static std::string_view ExtractTld(std::string_view host);
  // The same, from the host's tails keyed already.
  static std::string_view ExtractTld(const THostTails& tails);
  // Replaces the ICANN section with the rules of a list text (LF or CRLF lines); comments
  // ("//") and empty lines are skipped, and ExtractTld skips exception ("!") and wildcard ("*.")
  // rules, which only the public suffix check takes.
  static void PopulateICANN(std::string_view text);
  // True when the two URLs' hosts have different base domains (GetBaseDomain, ignoring case).
  // An empty referrer is a different site.
  static bool isThirdPartyRequest(std::string_view requestUrl, std::string_view referrerUrl);
  // True when the URL is (or contains) the address of a well-known web search engine.
  static bool isSearchEngine(std::string_view url);
  // The host cut by counting labels, case-sensitive: a host of one or two labels whole;
  // otherwise the last four labels when the last three are listed and there are more than three,
  // the last three when the last two or the last three are listed, else the last two. The list
  // is asked only about the last two and three labels, so a longer suffix is cut through.
  static std::string GetBaseDomain(std::string_view host);
  // The public suffix of the lower-case host by the list's own algorithm, over both sections
  // (the private one holds the names a provider's customers each get a name under, "github.io"):
  // a "!" rule that names the host or a tail of it prevails, and the suffix is its name less the
  // first label («city.kawasaki.jp» gives «kawasaki.jp»); else the longest tail a rule names or
  // a "*." rule covers («a.com.bd» under "*.bd"); else the last label (the implicit "*" rule).
  // Empty for an empty host. Rule matching keeps to ExtractTld. A view into `host`.
  static std::string_view PublicSuffix(std::string_view host);
  // The lower-case host is itself a public suffix (PublicSuffix); a host of one label and an
  // empty one are.
  static bool IsPublicSuffix(std::string_view host);
  // The part of the lower-case host its owner holds: one label before its public suffix
  // (PublicSuffix); an address is its own; empty for a public suffix. A view into `host`.
  static std::string_view OwnedDomain(std::string_view host);
};

// The host cut to one label before `publicSuffix`, which must be a tail of it (ExtractTld): from
// after the last "." that stands before the suffix's own dot; the host itself when there is
// none; empty when the host is no longer than the suffix. «a.b.example.co.uk» with «co.uk» gives
// «example.co.uk». A view into `host`.
std::string_view GetRegistrableDomain(std::string_view host, std::string_view publicSuffix);

// The public-suffix list text: the "icann" resource, empty when it is missing.
std::string LoadPublicSuffixText();
// The private section of the list: the "private_suffixes" resource, empty when it is missing.
std::string LoadPrivateSuffixText();

}  // namespace veq
