#include "rules/url/domain_utils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/files/resources.h"
#include "foundation/text/text_case.h"
#include "foundation/text/thread_regex.h"
#include "rules/url/ip_address.h"
#include "rules/url/punycode.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

constexpr std::uint64_t kKeySeed = 0xCBF29CE484222325ULL;

std::uint64_t KeyStep(std::uint64_t key, char c) {
  return (key ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
}

// A tail of a text starts a label at `at` (from the text's start, a "." before it).
bool StartsLabel(std::string_view text, std::size_t at) { return at == 0 || text[at - 1] == '.'; }

// Where the label after the one at `at` starts; the text's size when there is none.
std::size_t NextLabel(std::string_view text, std::size_t at) {
  const std::size_t dot = text.find('.', at);
  return dot == std::string_view::npos ? text.size() : dot + 1;
}

// The rules of the list, as views into one copy of the list text, in an open-addressed table
// keyed by THostTails keys. The table also holds every shorter tail of a rule that starts a
// label, marked as no rule: a host's tails are asked shortest first, and once one is neither, no
// longer one can be a rule. A rule that is no tail of a longer one is marked too, so that most
// hosts («com», «de») cost one probe, not one per label. Wildcard and exception rules are kept
// in sets of their own.
class TSuffixList {
 public:
  explicit TSuffixList(std::string_view text) { Fill(text); }
  TSuffixList(const TSuffixList&) = delete;
  TSuffixList& operator=(const TSuffixList&) = delete;

  void Fill(std::string_view text) {
    text_.assign(text);
    rules_.clear();
    wildcards_.clear();
    exceptions_.clear();
    asciiForms_.clear();
    std::string_view rest = text_;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.empty() || line.starts_with("//")) continue;
      // Wildcard and exception rules are kept apart: the suffix a host is cut at for matching
      // takes plain rules only; the public suffix check takes them all.
      if (line.starts_with("*.")) {
        Keep(line.substr(2), [this](std::string_view base) { wildcards_.insert(base); });
      } else if (line.starts_with('!')) {
        Keep(line.substr(1), [this](std::string_view name) { exceptions_.insert(name); });
      } else if (!line.starts_with('*')) {
        Keep(line, [this](std::string_view rule) { rules_.push_back(rule); });
      }
    }
    // At most half full, so a probe for an absent tail ends after a slot or two. Few rules have
    // a tail that is no rule itself; when they add many entries, lay out again, larger.
    std::size_t size = std::bit_ceil(std::max<std::size_t>(16, rules_.size() * 2));
    while (!LayOut(size)) size *= 2;
  }

  bool Contains(std::string_view suffix) const {
    return IsRule(Find(THostTails::KeyOf(suffix), suffix));
  }
  // A "*.<base>" rule: every name one label under `base` is a suffix.
  bool HasWildcard(std::string_view base) const { return wildcards_.contains(base); }
  // A "!<name>" rule: `name` is no suffix, though a wildcard rule covers it.
  bool HasException(std::string_view name) const { return exceptions_.contains(name); }

  // The longest tail of the host that starts a label and is a rule; else its last label.
  std::string_view LongestSuffix(std::string_view host) const {
    std::string_view found;
    std::uint64_t key = kKeySeed;
    for (std::size_t at = host.size(); at > 0; --at) {
      key = KeyStep(key, host[at - 1]);
      if (!StartsLabel(host, at - 1)) continue;
      const std::string_view tail = host.substr(at - 1);
      const TFound kind = Find(key, tail);
      if (kind == TFound::Absent) break;
      if (IsRule(kind)) found = tail;
      if (kind == TFound::LongestRule) break;
    }
    return OrLastLabel(found, host);
  }

  std::string_view LongestSuffix(const THostTails& tails, std::string_view host) const {
    std::string_view found;
    for (std::size_t i = 0; i < tails.Count(); ++i) {
      const std::string_view tail = tails.Tail(i);
      const TFound kind = Find(tails.Key(i), tail);
      if (kind == TFound::Absent) return OrLastLabel(found, host);
      if (kind == TFound::LongestRule) return tail;
      if (kind == TFound::Rule) found = tail;
    }
    return tails.Complete() ? OrLastLabel(found, host) : LongestSuffix(host);
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFU;
  static constexpr std::uint32_t kTailOnly = 0xFFFFFFFEU;
  // Set on the index of a rule that is a tail of a longer one.
  static constexpr std::uint32_t kExtended = 0x80000000U;
  struct TSlot {
    std::uint32_t Check = 0;  // the key's upper half
    std::uint32_t Index = kEmpty;
  };
  // LongestRule: a rule that no longer rule ends with.
  enum class TFound { Absent, Tail, Rule, LongestRule };

  static bool IsRule(TFound kind) { return kind == TFound::Rule || kind == TFound::LongestRule; }

  // Gives `add` the rule, and its ASCII form too when it is internationalised: hosts arrive in
  // ASCII form.
  template <typename Add>
  void Keep(std::string_view rule, Add add) {
    add(rule);
    if (std::any_of(rule.begin(), rule.end(), [](char c) { return c & 0x80; })) {
      if (const std::optional<std::string> ascii = HostToAscii(rule)) {
        asciiForms_.push_back(*ascii);
        add(asciiForms_.back());
      }
    }
  }

  static std::string_view OrLastLabel(std::string_view found, std::string_view host) {
    if (!found.empty()) return found;
    const std::size_t dot = host.rfind('.');
    return dot == std::string_view::npos ? host : host.substr(dot + 1);
  }

  // A tail-only entry answers without comparing text: taking another text for a tail of a rule
  // only costs a probe more.
  TFound Find(std::uint64_t key, std::string_view text) const {
    const auto check = static_cast<std::uint32_t>(key >> 32);
    TFound found = TFound::Absent;
    for (std::size_t at = key & mask_;; at = (at + 1) & mask_) {
      const TSlot& slot = slots_[at];
      if (slot.Index == kEmpty) return found;
      if (slot.Check != check) continue;
      if (slot.Index == kTailOnly) {
        found = TFound::Tail;
      } else if (rules_[slot.Index & ~kExtended] == text) {
        return slot.Index & kExtended ? TFound::Rule : TFound::LongestRule;
      }
    }
  }

  // Marks the rule `text`, when there is one, as a tail of a longer rule.
  void MarkExtended(std::uint64_t key, std::string_view text) {
    const auto check = static_cast<std::uint32_t>(key >> 32);
    for (std::size_t at = key & mask_; slots_[at].Index != kEmpty; at = (at + 1) & mask_) {
      TSlot& slot = slots_[at];
      if (slot.Check == check && slot.Index != kTailOnly &&
          rules_[slot.Index & ~kExtended] == text) {
        slot.Index |= kExtended;
        return;
      }
    }
  }

  // Every rule, then every shorter tail of one that starts a label and is neither a rule nor
  // taken for one already; false when that would fill more than half of `size` slots.
  bool LayOut(std::size_t size) {
    slots_.assign(size, TSlot{});
    mask_ = size - 1;
    std::size_t used = 0;
    const auto insert = [&](std::uint64_t key, std::uint32_t index) {
      if (++used * 2 > size) return false;
      std::size_t at = key & mask_;
      while (slots_[at].Index != kEmpty) at = (at + 1) & mask_;
      slots_[at] = {static_cast<std::uint32_t>(key >> 32), index};
      return true;
    };
    for (std::size_t index = 0; index < rules_.size(); ++index) {
      const std::string_view rule = rules_[index];
      const std::uint64_t key = THostTails::KeyOf(rule);
      if (!IsRule(Find(key, rule)) && !insert(key, static_cast<std::uint32_t>(index))) {
        return false;
      }
    }
    for (const std::string_view rule : rules_) {
      std::uint64_t key = kKeySeed;
      for (std::size_t at = rule.size(); at > 1; --at) {
        key = KeyStep(key, rule[at - 1]);
        const std::string_view tail = rule.substr(at - 1);
        if (StartsLabel(rule, at - 1) && Find(key, tail) == TFound::Absent &&
            !insert(key, kTailOnly)) {
          return false;
        }
      }
    }
    for (const std::string_view rule : rules_) {
      std::uint64_t key = kKeySeed;
      for (std::size_t at = rule.size(); at > 1; --at) {
        key = KeyStep(key, rule[at - 1]);
        if (StartsLabel(rule, at - 1)) MarkExtended(key, rule.substr(at - 1));
      }
    }
    return true;
  }

  std::string text_;
  std::deque<std::string> asciiForms_;  // a deque: the views into it stay valid as it grows
  std::vector<std::string_view> rules_;
  std::unordered_set<std::string_view> wildcards_;   // "*.name" as "name"
  std::unordered_set<std::string_view> exceptions_;  // "!name" as "name"
  std::vector<TSlot> slots_;
  std::size_t mask_ = 0;
};

// The private section of the list, read once from its resource.
const TSuffixList& PrivateSuffixes() {
  static const TSuffixList list([] {
    try {
      return LoadPrivateSuffixText();
    } catch (...) {
      return std::string();  // the ICANN section alone then
    }
  }());
  return list;
}

std::string DefaultListText() {
  try {
    return LoadPublicSuffixText();
  } catch (...) {
    return {};  // without a list every host has its last label as public suffix
  }
}

TSuffixList& Suffixes() {
  static TSuffixList list(DefaultListText());
  return list;
}

// The last `count` labels of the host (the whole host when it has fewer).
std::string_view LastLabels(std::string_view host, int count) {
  std::size_t start = host.size();
  for (int i = 0; i < count; ++i) {
    const std::size_t dot = start == 0 ? std::string_view::npos : host.rfind('.', start - 1);
    if (dot == std::string_view::npos) return host;
    start = dot;
  }
  return host.substr(start + 1);
}

// Four hosts that any top-level domain follows, five full hosts.
const std::array<TThreadRegex, 9>& SearchEngines() {
  static const std::array<TThreadRegex, 9> engines = [] {
    constexpr std::array<std::string_view, 9> kHosts = {"google\\.",
                                                        "bing\\.",
                                                        "yandex\\.",
                                                        "baidu\\.",
                                                        "duckduckgo\\.com",
                                                        "search\\.yahoo\\.com",
                                                        "search\\.brave\\.com",
                                                        "ecosia\\.org",
                                                        "startpage\\.com"};
    std::array<TThreadRegex, 9> compiled;
    for (std::size_t i = 0; i < kHosts.size(); ++i) {
      compiled[i] = TThreadRegex::Compile("https?:\\/\\/(www\\.)?" + std::string(kHosts[i]));
    }
    return compiled;
  }();
  return engines;
}

}  // namespace

THostTails::THostTails(std::string_view host) : host_(host) {
  std::uint64_t key = kKeySeed;
  for (std::size_t at = host.size(); at > 0; --at) {
    key = KeyStep(key, host[at - 1]);
    if (!StartsLabel(host, at - 1)) continue;
    if (count_ == kKept) {
      complete_ = false;
      return;
    }
    sizes_[count_] = static_cast<std::uint32_t>(host.size() - at + 1);
    keys_[count_++] = key;
  }
}

std::uint64_t THostTails::KeyOf(std::string_view text) {
  std::uint64_t key = kKeySeed;
  for (std::size_t at = text.size(); at > 0; --at) key = KeyStep(key, text[at - 1]);
  return key;
}

std::uint64_t THostTails::KeyOfAsciiLowerCase(std::string_view text) {
  std::uint64_t key = kKeySeed;
  for (std::size_t at = text.size(); at > 0; --at) key = KeyStep(key, AsciiLower(text[at - 1]));
  return key;
}

std::uint64_t THostTails::KeyOfTail(std::string_view tail) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (sizes_[i] == tail.size()) return keys_[i];
  }
  return KeyOf(tail);
}

std::string_view TDomainUtils::ExtractTld(std::string_view host) {
  return Suffixes().LongestSuffix(host);
}

std::string_view TDomainUtils::ExtractTld(const THostTails& tails) {
  return Suffixes().LongestSuffix(tails, tails.Host());
}

void TDomainUtils::PopulateICANN(std::string_view text) { Suffixes().Fill(text); }

std::string_view TDomainUtils::PublicSuffix(std::string_view host) {
  const TSuffixList& icann = Suffixes();
  const TSuffixList& providers = PrivateSuffixes();
  // The host's tails that start a label are tried longest first. An exception prevails over
  // every other rule: the suffix is its name less the first label.
  for (std::size_t at = 0; at < host.size(); at = NextLabel(host, at)) {
    const std::string_view tail = host.substr(at);
    if (icann.HasException(tail) || providers.HasException(tail)) {
      return tail.substr(NextLabel(tail, 0));
    }
  }
  // Else the longest tail a rule names, or that is one label under a wildcard rule's base.
  for (std::size_t at = 0; at < host.size(); at = NextLabel(host, at)) {
    const std::string_view tail = host.substr(at);
    const std::string_view base = tail.substr(NextLabel(tail, 0));
    if (icann.Contains(tail) || providers.Contains(tail) ||
        (!base.empty() && (icann.HasWildcard(base) || providers.HasWildcard(base)))) {
      return tail;
    }
  }
  // Else the implicit "*" rule: the last label.
  const std::size_t dot = host.rfind('.');
  return dot == std::string_view::npos ? host : host.substr(dot + 1);
}

bool TDomainUtils::IsPublicSuffix(std::string_view host) { return PublicSuffix(host) == host; }

std::string_view TDomainUtils::OwnedDomain(std::string_view host) {
  if (IsIP(host)) return host;
  const std::string_view suffix = PublicSuffix(host);
  return suffix == host ? std::string_view() : GetRegistrableDomain(host, suffix);
}

bool TDomainUtils::isThirdPartyRequest(std::string_view requestUrl, std::string_view referrerUrl) {
  return GetBaseDomain(InvariantLowerCase(TURLUtils::GetHost(requestUrl))) !=
         GetBaseDomain(InvariantLowerCase(TURLUtils::GetHost(referrerUrl)));
}

bool TDomainUtils::isSearchEngine(std::string_view url) {
  const auto& engines = SearchEngines();
  return std::any_of(engines.begin(), engines.end(),
                     [url](const TThreadRegex& engine) { return engine.IsMatch(url); });
}

std::string TDomainUtils::GetBaseDomain(std::string_view host) {
  const auto labels = static_cast<std::size_t>(std::count(host.begin(), host.end(), '.')) + 1;
  if (labels <= 2) return std::string(host);
  const TSuffixList& list = Suffixes();
  const std::string_view last2 = LastLabels(host, 2);
  const std::string_view last3 = LastLabels(host, 3);
  if (labels == 3 && list.Contains(last2)) return std::string(last3);
  if (list.Contains(last3)) return std::string(labels == 3 ? last3 : LastLabels(host, 4));
  if (list.Contains(last2)) return std::string(last3);
  return std::string(last2);
}

std::string_view GetRegistrableDomain(std::string_view host, std::string_view publicSuffix) {
  if (host.size() <= publicSuffix.size()) return {};
  // The suffix's own dot stands right before it; the domain's label starts after the dot before.
  if (host.size() < publicSuffix.size() + 2) return host;
  const std::size_t dot = host.rfind('.', host.size() - publicSuffix.size() - 2);
  return dot == std::string_view::npos ? host : host.substr(dot + 1);
}

std::string LoadPublicSuffixText() { return ReadResourceText("icann"); }

std::string LoadPrivateSuffixText() { return ReadResourceText("private_suffixes"); }

}  // namespace veq
