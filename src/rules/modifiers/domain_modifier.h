#pragma once
// The domain list of $domain (also $from) and of cosmetic rules: permitted and negated ("~")
// entries in written order. An entry is a domain name («example.org», which also covers its
// sub-domains) or a wildcard-TLD entry («example.*», any top-level domain), both lower-cased, or
// a regular expression «/.../», kept as written and tested against the host ignoring case.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/modifiers/list_items.h"

namespace veq {

class IDomainModifier {
 public:
  virtual ~IDomainModifier() = default;
  virtual const std::vector<std::string>& GetPermittedDomains() const = 0;
  virtual const std::vector<std::string>& GetRestrictedDomains() const = 0;
};
using IDomainModifierPtr = std::shared_ptr<const IDomainModifier>;

class TDomainModifier final : public IDomainModifier {
 public:
  // Parses a list written with `separator` ("," or "|"). Raises VeqRulesException with
  // ParseListItems' messages, "At least one domain must be specified" and "Wildcards are only
  // supported for top-level domains: \"%s\"".
  TDomainModifier(std::string_view text, char separator);
  // From items already parsed; raises the wildcard message.
  TDomainModifier(const std::vector<TSyntaxListItem>& items, char separator);

  const std::vector<std::string>& GetPermittedDomains() const override { return permitted_; }
  const std::vector<std::string>& GetRestrictedDomains() const override { return restricted_; }

 private:
  void AddItems(const std::vector<TSyntaxListItem>& items, char separator);

  std::vector<std::string> permitted_;
  std::vector<std::string> restricted_;
};

IDomainModifierPtr CreateDomainModifier(const std::vector<TSyntaxListItem>& items, char separator);

// A host as domain lists test it. Its wildcard-TLD form («shop.example.*») takes a public-suffix
// lookup, made on first need and then kept: a page's host meets thousands of lists. One thread.
class TDomainListHost {
 public:
  explicit TDomainListHost(std::string_view host) : host_(host) {}
  std::string_view Host() const { return host_; }
  // None when the host has no top-level domain below it.
  const std::optional<std::string>& WildcardForm() const;

 private:
  std::string_view host_;
  mutable std::optional<std::optional<std::string>> wildcardForm_;
};

// True when the host (lower-case) is an entry, a sub-domain of one, matches a wildcard-TLD
// entry with its top-level domain, or is found by a regular-expression entry (ignoring case,
// unanchored, never by an empty match; one that does not compile matches nothing).
bool MatchDomainList(std::string_view host, const std::vector<std::string>& entries);
bool MatchDomainList(const TDomainListHost& host, const std::vector<std::string>& entries);
// The entry ends with "*" or is a regular expression.
bool IsWildcardOrRegexDomain(std::string_view entry) noexcept;

// A long domain list's plain entries by hash, so that a host costs one lookup per domain level
// instead of a pass over every entry (some lists name hundreds of sites); wildcard-TLD and
// regular-expression entries are still tested one by one. Answers as MatchDomainList does, for
// the entries it was built from, which must outlive it unchanged.
class TDomainListIndex {
 public:
  // Shorter lists are cheaper to scan.
  static constexpr std::size_t kMinEntries = 8;

  explicit TDomainListIndex(const std::vector<std::string>& entries);
  bool Match(const TDomainListHost& host) const;

 private:
  const std::vector<std::string>* entries_;
  std::vector<std::pair<std::size_t, std::uint32_t>> plain_;  // (hash, entry index), sorted
  std::vector<std::uint32_t> others_;                         // in written order
};
using TDomainListIndexPtr = std::shared_ptr<const TDomainListIndex>;

// An index for a list of at least kMinEntries, else null (the list is scanned).
TDomainListIndexPtr IndexDomainList(const std::vector<std::string>& entries);

}  // namespace veq
