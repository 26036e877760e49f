#pragma once
// The allowlist: the sites on which the user switched filtering off, kept in WhitelistFile
// under list id 998. The request filter asks Contains for a host; the rule list stands each
// site for a document-level exception rule.

#include <string>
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
};

class TWhitelist final : public TStringListBase, public IWhitelist {
 public:
  // Loads WhitelistFile of the data folder.
  explicit TWhitelist(ILogPtr log = nullptr);

  void Add(const std::string& site) override { TStringListBase::Add(site); }
  void Delete(int index) override { TStringListBase::Delete(index); }
  bool SetItems(const std::vector<std::string>& sites) override {
    return TStringListBase::SetItems(sites);
  }
  std::vector<std::string> GetItems() const override { return TStringListBase::GetItems(); }
  bool Contains(const std::string& site) const override { return TStringListBase::Contains(site); }

  // «@@///(www\.)?example.org/$document,important» for «www.Example.org»: the site lower-cased,
  // without a leading "www.", every metacharacter but "." escaped so that the text cannot widen
  // the rule.
  std::vector<std::string> ItemToRules(const std::string& site) const override;
};

}  // namespace veq
