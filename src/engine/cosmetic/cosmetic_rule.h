#pragma once
// One cosmetic filter line, parsed: element hiding («##», «#?#»), CSS injection («#$#»,
// «#$?#»), scripts and scriptlet calls («#%#»), HTML filtering («$$») and the exception form of
// each. The constructor checks the whole rule and raises VeqRulesException on any fault, so a
// list loader can drop the line. The lookup tables ask a rule whether it is generic, an
// exception and whether it applies to a request; the page-script builder reads its content and
// the script it makes for a frame.
//
// A rule is shared by every matching thread. It is immutable but for a one-entry cache of the
// script for the last frame URL asked, which is published whole, so readers never see half of it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scriptlets/scriptlet_library.h"
#include "engine/scriptlets/scriptlet_params.h"
#include "rules/pattern.h"
#include "rules/rule.h"
#include "rules/url/request.h"

namespace veq {

enum class TCosmeticRuleType : std::uint8_t {
  ctElementHiding = 0,  // ##, #@#, #?#, #@?#
  ctCss = 1,            // #$#, #@$#, #$?#, #@$?#
  ctScriptlet = 2,      // any rule whose content is a «//scriptlet(...)» call
  ctHtml = 3,           // $$, $@$
  ctJs = 4,             // #%#, #@%# without a scriptlet call
};

// A rule's script and the frame URL it was made for (empty for scripts that do not depend on
// one).
struct TScriptData {
  std::string Code;
  std::string FrameUrl;
};

// A scriptlet rule's library entry with the argument text for its ApplyParams.
struct TScriptletData {
  IScriptletWrapPtr Scriptlet;
  std::string Params;
  std::string FrameUrl;
};

class ICosmeticRule : public IRule {
 public:
  // No permitted domains; restricted domains alone leave a rule generic.
  virtual bool IsGeneric() const = 0;
  virtual bool IsScriptlet() const = 0;
  // The text after the marker; normalised for CSS injections and scriptlet calls.
  virtual const std::string& GetContent() const = 0;
  virtual TCosmeticRuleType GetType() const = 0;
  virtual const std::vector<std::string>& GetPermittedDomains() const = 0;
  virtual const std::vector<std::string>& GetRestrictedDomains() const = 0;
  virtual bool IsAllowlist() const = 0;
  virtual bool IsExtendedCss() const = 0;
  // The scriptlet's name and arguments; empty for rules without a call.
  virtual IScriptletParamsPtr GetScriptletParams() const = 0;
  // The scriptlet entry and argument text for the frame; absent when the rule calls no scriptlet
  // the library knows. An empty frame URL takes whatever is cached.
  virtual std::optional<TScriptletData> GetScriptletData(std::string_view frameUrl) const = 0;
  // The script for the frame: the content of a script rule, the scriptlet call of a scriptlet
  // rule with the frame URL as its domain name; empty when there is none.
  virtual std::string GetScript(std::string_view frameUrl) const = 0;
  // Builds the script for the frame and caches it.
  virtual void Prepare(std::string_view frameUrl) const = 0;
  // The rule applies to the request's page: its domains, $path or $url.
  virtual bool Match(const IRequest& request) const = 0;
};
using ICosmeticRulePtr = std::shared_ptr<const ICosmeticRule>;

class TCosmeticRule final : public ICosmeticRule {
 public:
  // `text` is a trimmed line. It is kept only when the list id or the rule index is -1: a rule
  // from a list position reads its text back from the list.
  TCosmeticRule(std::string_view text, int filterListId, int ruleIndex);

  int GetRuleIndex() const override { return ruleIndex_; }
  std::string GetText() const override { return text_; }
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
  IScriptletParamsPtr GetScriptletParams() const override { return scriptletParams_; }
  std::optional<TScriptletData> GetScriptletData(std::string_view frameUrl) const override;
  std::string GetScript(std::string_view frameUrl) const override;
  void Prepare(std::string_view frameUrl) const override { PrepareFor(frameUrl); }
  bool Match(const IRequest& request) const override;

 private:
  // The cache entry: script and scriptlet data for one frame URL, never changed once published.
  struct TScriptCache {
    std::optional<TScriptData> ScriptData;
    std::optional<TScriptletData> ScriptletData;
  };
  using TScriptCachePtr = std::shared_ptr<const TScriptCache>;

  void CheckContent(std::string_view text, std::string_view marker);
  void CheckCssInjection(std::string_view marker);
  void ApplySelectorValidation(std::string_view selectorList);
  // Builds the entry for the frame and publishes it; answers the entry this call stands on,
  // never one another thread published in the meantime.
  TScriptCachePtr PrepareFor(std::string_view frameUrl) const;
  TScriptCachePtr CachedScript() const;
  void PublishScript(TScriptCachePtr entry) const;

  bool isScriptlet_ = false;
  std::string text_;
  std::string scriptletRuleText_;
  int filterListId_;
  int ruleIndex_;
  TCosmeticRuleType ruleType_ = TCosmeticRuleType::ctElementHiding;
  std::string content_;
  bool isAllowlist_ = false;
  bool isExtendedCss_ = false;
  std::vector<std::string> permittedDomains_;
  std::vector<std::string> restrictedDomains_;
  IScriptletParamsPtr scriptletParams_;
  IPatternPtr pathPattern_;
  IPatternPtr urlPattern_;
  // The lock guards only the pointer: entries are complete before they are published and never
  // change afterwards.
  mutable std::mutex scriptCacheLock_;
  mutable TScriptCachePtr scriptCache_;
};

}  // namespace veq
