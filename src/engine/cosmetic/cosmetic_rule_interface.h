#pragma once
// ICosmeticRule: what the lookup tables, the cosmetic result and the page-script builder read of
// one parsed cosmetic filter line (element hiding, CSS injection, scripts and scriptlet calls,
// HTML filtering, and the exception form of each). The scriptlet objects a rule hands out are
// only declared here; a caller that looks into one includes its scriptlets/ header.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule.h"

namespace veq {

class IRequest;
class TDomainListHost;
class IScriptletParams;
using IScriptletParamsPtr = std::shared_ptr<const IScriptletParams>;
class IScriptletWrap;
using IScriptletWrapPtr = std::shared_ptr<const IScriptletWrap>;

enum class TCosmeticRuleType : std::uint8_t {
  ctElementHiding = 0,  // ##, #@#, #?#, #@?#
  ctCss = 1,            // #$#, #@$#, #$?#, #@$?#
  ctScriptlet = 2,      // any rule whose content is a «//scriptlet(...)» call
  ctHtml = 3,           // $$, $@$
  ctJs = 4,             // #%#, #@%# without a scriptlet call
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
  // The same, with the page's host as domain lists test it, made once for all rules of a page.
  virtual bool Match(const IRequest& request, const TDomainListHost& host) const = 0;
};
using ICosmeticRulePtr = std::shared_ptr<const ICosmeticRule>;

}  // namespace veq
