#pragma once
// TCosmeticRule, one cosmetic filter line parsed: element hiding («##», «#?#»), CSS injection
// («#$#», «#$?#»), scripts and scriptlet calls («#%#»), HTML filtering («$$») and the exception
// form of each. The constructor checks the whole rule and raises VeqRulesException on any fault, so
// a list loader can drop the line. The lookup tables ask a rule whether it is generic, an exception
// and whether it applies to a request; the page-script builder reads its content and the script it
// makes for a frame.
//
// A rule is shared by every matching thread. It is immutable but for a one-entry cache of the
// script for the last frame URL asked, which is published whole, so readers never see half of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_rule_interface.h"

namespace veq {

// A rule's script and the frame URL it was made for (empty for scripts that do not depend on
// one).
struct TScriptData {
  std::string Code;
  std::string FrameUrl;
};

class TCosmeticRule final : public ICosmeticRule {
 public:
  // `text` is a trimmed line. It is kept only when the list id or the rule index is -1: a rule
  // from a list position reads its text back from the list.
  TCosmeticRule(std::string_view text, int filterListId, int ruleIndex);
  ~TCosmeticRule() override;

  int GetRuleIndex() const override { return ruleIndex_; }
  std::string GetText() const override;
  int GetFilterListId() const override { return filterListId_; }

  bool IsGeneric() const override { return permittedDomains_.empty(); }
  bool IsScriptlet() const override { return isScriptlet_; }
  const std::string& GetContent() const override { return content_; }
  TCosmeticRuleType GetType() const override { return ruleType_; }
  const std::vector<std::string>& GetPermittedDomains() const override { return permittedDomains_; }
  const std::vector<std::string>& GetRestrictedDomains() const override {
    return restrictedDomains_;
  }
  bool IsAllowlist() const override { return isAllowlist_; }
  bool IsExtendedCss() const override { return isExtendedCss_; }
  IScriptletParamsPtr GetScriptletParams() const override;
  std::optional<TScriptletData> GetScriptletData(std::string_view frameUrl) const override;
  std::string GetScript(std::string_view frameUrl) const override;
  void Prepare(std::string_view frameUrl) const override { PrepareFor(frameUrl); }
  bool Match(const IRequest& request) const override;
  bool Match(const IRequest& request, const TDomainListHost& host) const override;

 private:
  // The cache entry: script and scriptlet data for one frame URL, never changed once published.
  struct TScriptCache {
    std::optional<TScriptData> ScriptData;
    std::optional<TScriptletData> ScriptletData;
  };
  using TScriptCachePtr = std::shared_ptr<const TScriptCache>;

  // What only some rules hold: a text of their own, a URL or path pattern, a scriptlet call, a
  // script. The generic hiding rules, most of a list set's kept rules, go without.
  struct TExtra;
  TExtra& Extra();
  void CheckContent(std::string_view text, std::string_view marker);
  void CheckCssInjection(std::string_view marker);
  void ApplySelectorValidation(std::string_view selectorList);
  // Builds the entry for the frame and publishes it; answers the entry this call stands on,
  // never one another thread published in the meantime.
  TScriptCachePtr PrepareFor(std::string_view frameUrl) const;
  TScriptCachePtr CachedScript() const;
  void PublishScript(TScriptCachePtr entry) const;

  std::string content_;
  std::vector<std::string> permittedDomains_;
  std::vector<std::string> restrictedDomains_;
  std::unique_ptr<TExtra> extra_;
  int filterListId_;
  int ruleIndex_;
  TCosmeticRuleType ruleType_ = TCosmeticRuleType::ctElementHiding;
  bool isScriptlet_ = false;
  bool isAllowlist_ = false;
  bool isExtendedCss_ = false;
};

}  // namespace veq
