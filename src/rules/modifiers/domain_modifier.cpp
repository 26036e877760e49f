#include "rules/modifiers/domain_modifier.h"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "foundation/text/thread_regex.h"
#include "rules/simple_regex.h"
#include "rules/url/domain_utils.h"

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
    // Lower-casing an expression would turn \D, \W, \S and \B into their opposites.
    std::string entry = regex ? item.Value : InvariantLowerCase(item.Value);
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
  const std::string_view host = listHost.Host();
  for (const std::string& entry : entries) {
    if (entry.ends_with('*')) {
      const std::optional<std::string>& wildcard = listHost.WildcardForm();
      if (wildcard && IsSubdomainOrSelf(*wildcard, entry)) return true;
    }
    if (IsSubdomainOrSelf(host, entry)) return true;
    if (entry.size() >= 2 && TSimpleRegex::isRegexPattern(entry) && MatchRegexEntry(host, entry)) {
      return true;
    }
  }
  return false;
}

bool IsWildcardOrRegexDomain(std::string_view entry) noexcept {
  return entry.ends_with('*') || TSimpleRegex::isRegexPattern(entry);
}

}  // namespace veq
