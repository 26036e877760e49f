#pragma once
// The allowlist: the sites on which the user switched filtering off, kept in WhitelistFile
// under list id 998. The request filter asks Contains for a host; the rule list stands each
// site for a document-level exception rule.

#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/user/string_list_base.h"

namespace veq {

inline constexpr int kWhitelistFilterId = 998;

class IWhitelist {
 public:
  virtual ~IWhitelist() = default;
  virtual void Add(const std::string& site) = 0;
  virtual void Delete(int index) = 0;
  virtual bool SetItems(const std::vector<std::string>& sites) = 0;
  virtual std::vector<std::string> GetItems() const = 0;
  virtual bool Contains(const std::string& site) const = 0;
  // Whether an entry names the page's domain, both compared in their normal form
  // (NormalizeAllowlistSite): entries are kept as the user typed them.
  virtual bool ContainsSite(std::string_view domain) const = 0;
};

// ASCII lower-case, then a leading "www." dropped.
std::string NormalizeAllowlistSite(std::string_view site);

class TWhitelist final : public TStringListBase, public IWhitelist {
 public:
  // Loads WhitelistFile of the data folder.
  explicit TWhitelist(ILogPtr log = nullptr);

  void Add(const std::string& site) override;
  void Delete(int index) override;
  bool SetItems(const std::vector<std::string>& sites) override;
  std::vector<std::string> GetItems() const override { return TStringListBase::GetItems(); }
  bool Contains(const std::string& site) const override { return TStringListBase::Contains(site); }
  bool ContainsSite(std::string_view domain) const override;
  void Load() override;

  // «@@///(www\.)?example.org/$document,important» for «www.Example.org»: the site lower-cased,
  // without a leading "www.", every metacharacter but "." escaped so that the text cannot widen
  // the rule.
  std::vector<std::string> ItemToRules(const std::string& site) const override;

 private:
  // Rebuilt after every change of the entries, so that a request costs one lookup.
  void RebuildSites();

  mutable std::shared_mutex sitesLock_;
  std::unordered_set<std::string> sites_;
};

}  // namespace veq
