#include "rules/modifiers/domain_modifier.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/thread_regex.h"
#include "rules/simple_regex.h"
#include "rules/url/domain_utils.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

bool IsSubdomainOrSelf(std::string_view host, std::string_view domain) {
  if (!host.ends_with(domain)) return false;
  const std::size_t rest = host.size() - domain.size();
  return rest == 0 || host[rest - 1] == '.';
}

// The host with its top-level domain replaced by "*" («shop.example.co.uk» -> «shop.example.*»);
// none when the host has no top-level domain below it.
std::optional<std::string> WildcardFormOf(std::string_view host) {
  const std::string tld(TDomainUtils::ExtractTld(host));
  if (tld.empty()) return std::nullopt;
  const std::size_t dot = host.rfind("." + tld);
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(host.substr(0, dot)) + ".*";
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// Regular-expression entries are compiled once per process, not on every match: the lists are
// fixed, so the set of entries is bounded by them.
const TThreadRegex& CompiledRegexEntry(std::string_view entry) {
  static std::shared_mutex lock;
  static std::unordered_map<std::string, std::unique_ptr<const TThreadRegex>, TextHash,
                            std::equal_to<>>
      compiled;
  {
    std::shared_lock reading(lock);
    if (const auto found = compiled.find(entry); found != compiled.end()) return *found->second;
  }
  auto regex = std::make_unique<TThreadRegex>();
  regex->Create(entry.substr(1, entry.size() - 2),
                TRegexOption::NotEmpty | TRegexOption::IgnoreCase);
  std::unique_lock writing(lock);
  return *compiled.try_emplace(std::string(entry), std::move(regex)).first->second;
}

bool MatchRegexEntry(std::string_view host, std::string_view entry) {
  return CompiledRegexEntry(entry).IsMatch(host);
}

// A plain entry matches only by IsSubdomainOrSelf; the others need the entry-by-entry test.
bool IsPlainEntry(std::string_view entry) {
  return !entry.ends_with('*') && !(entry.size() >= 2 && TSimpleRegex::isRegexPattern(entry));
}

inline bool MatchEntry(const TDomainListHost& listHost, std::string_view entry) {
  const std::string_view host = listHost.Host();
  if (entry.empty()) return IsSubdomainOrSelf(host, entry);
  // A page's host meets thousands of entries: nearly all of them differ from it in their last
  // byte, which is compared before anything else.
  const char last = entry.back();
  if (last == '*') {
    const std::optional<std::string>& wildcard = listHost.WildcardForm();
    if (wildcard && IsSubdomainOrSelf(*wildcard, entry)) return true;
  }
  if (!host.empty() && host.back() == last && IsSubdomainOrSelf(host, entry)) return true;
  return last == TSimpleRegex::kMaskRegexRule.back() && entry.size() >= 2 &&
         TSimpleRegex::isRegexPattern(entry) && MatchRegexEntry(host, entry);
}

}  // namespace

TDomainModifier::TDomainModifier(std::string_view text, char separator) {
  const std::vector<TSyntaxListItem> items = ParseListItems(TStringUtils::Trim(text), separator);
  if (items.empty()) throw VeqRulesException("At least one domain must be specified");
  AddItems(items, separator);
}

TDomainModifier::TDomainModifier(const std::vector<TSyntaxListItem>& items, char separator) {
  AddItems(items, separator);
}

void TDomainModifier::AddItems(const std::vector<TSyntaxListItem>& items, char separator) {
  const std::string escaped{'\\', separator};
  for (const TSyntaxListItem& item : items) {
    const bool regex = TSimpleRegex::isRegexPattern(item.Value);
    if (!regex && item.Value.find('*') != std::string::npos && !item.Value.ends_with('*')) {
      throw VeqRulesException("Wildcards are only supported for top-level domains: \"" +
                              item.Value + "\"");
    }
    // Lower-casing an expression would turn \D, \W, \S and \B into their opposites. A name
    // is compared as hosts arrive: "bücher.example" as "xn--bcher-kva.example".
    std::string entry = regex ? item.Value : TURLUtils::CanonicalHost(item.Value);
    if (entry.find('\\') != std::string::npos) {
      entry = TStringUtils::replaceAll(entry, escaped, std::string_view(&separator, 1));
    }
    (item.Exception ? restricted_ : permitted_).push_back(std::move(entry));
  }
}

IDomainModifierPtr CreateDomainModifier(const std::vector<TSyntaxListItem>& items, char separator) {
  return std::make_shared<const TDomainModifier>(items, separator);
}

const std::optional<std::string>& TDomainListHost::WildcardForm() const {
  if (!wildcardForm_) wildcardForm_ = WildcardFormOf(host_);
  return *wildcardForm_;
}

bool MatchDomainList(std::string_view host, const std::vector<std::string>& entries) {
  return MatchDomainList(TDomainListHost(host), entries);
}

bool MatchDomainList(const TDomainListHost& listHost, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (MatchEntry(listHost, entry)) return true;
  }
  return false;
}

bool IsWildcardOrRegexDomain(std::string_view entry) noexcept {
  return entry.ends_with('*') || TSimpleRegex::isRegexPattern(entry);
}

TDomainListIndex::TDomainListIndex(const std::vector<std::string>& entries) : entries_(&entries) {
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (IsPlainEntry(entries[i])) {
      plain_.emplace_back(std::hash<std::string_view>{}(entries[i]), i);
    } else {
      others_.push_back(i);
    }
  }
  std::sort(plain_.begin(), plain_.end());
}

bool TDomainListIndex::Match(const TDomainListHost& listHost) const {
  const std::string_view host = listHost.Host();
  // The texts a plain entry can equal: the host and every tail after one of its dots.
  for (std::size_t start = 0; start <= host.size();) {
    const std::string_view tail = host.substr(start);
    const std::size_t hash = std::hash<std::string_view>{}(tail);
    for (auto at = std::lower_bound(plain_.begin(), plain_.end(), std::pair(hash, 0U));
         at != plain_.end() && at->first == hash; ++at) {
      if ((*entries_)[at->second] == tail) return true;
    }
    const std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::any_of(others_.begin(), others_.end(), [this, &listHost](std::uint32_t i) {
    return MatchEntry(listHost, (*entries_)[i]);
  });
}

TDomainListIndexPtr IndexDomainList(const std::vector<std::string>& entries) {
  if (entries.size() < TDomainListIndex::kMinEntries) return nullptr;
  return std::make_shared<const TDomainListIndex>(entries);
}

}  // namespace veq
