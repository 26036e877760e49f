#pragma once
// THtmlFilter: the page-level editor of one HTML response, driven by the HTML editor. Once the
// document has started (its first doctype or `html`, when that one is at the top; a navigation at
// its first content whatever it is), it inserts the tags of the two page scripts once, in front
// of the first `script`, `link`, `noscript`, `template` or `style` with an event handler (which
// runs the page's code), else where the head ends (before `</head>`, or after its last child
// where what it cannot hold ends it), else at the start of `body`; a navigation whose content
// begins with neither `head` nor `body` gets them where it begins, as a browser makes its head
// there; rewrites `meta` tags that carry a Content Security Policy, a Trusted Types list or (with
// a `$referrerpolicy` rule) a referrer policy; removes scripts and images whose sources are
// blocked and elements that HTML filtering rules match; and asks for the language filter of the
// page's `lang`. It reaches the core only through IHtmlFilterHost. One filter per page, used by
// one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "http/html/content_edits.h"
#include "http/html/cosmetic_filter.h"
#include "http/transactions/filter_context.h"
#include "kit/abi/veqkit.h"
#include "rules/network_rule_interface.h"
#include "rules/url/request_type.h"

namespace veq {

class IHttpMessage;

// The page being filtered.
struct THtmlPageInfo {
  std::string Host;  // host of the page message
  std::string Site;  // what its blocks count under (BlockCounterSite)
  std::string URL;
  std::string RequestHost;  // host of the transaction's request; base of relative sources
  std::string AppFilename;
  // The user whose socket the page goes to, as the kernel listed it when the connection was
  // accepted; NF_NO_USER when unknown.
  std::uint32_t UserId = NF_NO_USER;
  bool IsSecure = false;
  // An answer to a page load (TMimeUtils::IsNavigation). Only such a page gets the manager, whose
  // token a fetch's answer would hand to whoever can read it; an HTML one is a page whatever it
  // begins with, as a browser makes its html and head at its first content.
  bool IsNavigation = false;
  // A page load answered in an XML type (XHTML): its parser makes no html or head of its own.
  bool IsXml = false;
};

// What the page filter needs of the core. Shared by every filtering thread.
class IHtmlFilterHost {
 public:
  virtual ~IHtmlFilterHost() = default;
  virtual bool IsProtectionEnabled() = 0;
  virtual bool IsGuiOnline() = 0;
  virtual bool IsManagerEnabled() = 0;
  virtual bool IsManagerAutoHide() = 0;
  virtual bool IsAutoLanguage() = 0;
  // The engine's last reload, Unix seconds.
  virtual std::int64_t GetEngineStamp() = 0;
  // The token the manager tag of the page at `pageUrl` carries: its site's, never the
  // installation id.
  virtual std::string GetPageToken(std::string_view pageUrl) = 0;
  // The page's user (THtmlPageInfo::UserId) may change the service's settings (as over the
  // pipe); only such pages get the manager, whose token changes the user's rules.
  virtual bool MayChangeSettings(std::uint32_t userId) = 0;
  virtual INetworkRulePtr MatchFrame(std::string_view url, std::string_view app) = 0;
  // True when a rule blocks the source outright (IsBlockingRule); `rule` receives the match.
  virtual bool MatchSource(std::string_view url, std::string_view pageUrl, INetworkRulePtr& rule,
                           std::string_view app, INetworkRulePtr frameRule,
                           TRequestType requestType) = 0;
  virtual void EnableLanguageFilter(std::string_view code) = 0;
  // The page names `frameUrl` as a frame's source.
  virtual void NoteFrameSource(std::string_view pageUrl, std::string_view frameUrl) = 0;
  // One blocked item on the page's domain, counted for the rule's list too.
  virtual void CountBlock(const std::string& domain, const INetworkRulePtr& rule) = 0;
  // Logged only while request logging is on.
  virtual void LogVerbose(std::string_view message) = 0;
};

class THtmlFilter final : public IContentEditor, public IStreamContentEditor {
 public:
  // A filter may be made for this response: one with a body that AppliesToResponse accepts.
  static bool CreateForResponse(const IHttpMessage* message, const IFilterContextPtr& context,
                                IHtmlFilterHost& host);
  // The page filter applies to this response, whether or not any of its body came yet: a
  // document, or an HTML object or XHR response, of any length, that CanFilterPage accepts.
  static bool AppliesToResponse(const IHttpMessage* message, const IFilterContextPtr& context,
                                IHtmlFilterHost& host);
  // At least one page script would be injected, and the page is not one of the maker's own.
  static bool CanFilterPage(const IHttpMessage& message, const IFilterContextPtr& context,
                            IHtmlFilterHost& host);

  // `nonce` is the document's CSP nonce; an empty `referrerPolicy` rewrites no referrer metas.
  THtmlFilter(IHtmlFilterHost& host, std::string referrerPolicy, const TCosmeticRuleList& htmlRules,
              IFilterContextPtr context, THtmlPageInfo pageInfo, std::string nonce);

  std::optional<TContentInjection> GetEndInjection(const IHtmlElementPtr& element) override;
  std::optional<TContentRange> GetRemoval(const IHtmlElementPtr& element) override;
  std::optional<TContentInjection> GetStartInjection(const IHtmlElementPtr& element) override;
  std::optional<TContentInjection> GetContentStartInjection(std::int32_t at,
                                                            std::string_view name) override;
  THtmlNameSet ReportedNames() const override;
  bool ReportsTag(const TTagScan& scan) const override;
  // The insertion point was reached.
  bool IsModified() const override { return injected_; }
  // The document has started: its first doctype or html, at the top, was read, or a
  // navigation's first content.
  bool HasStarted() const { return started_; }
  // A page load: its edit streams from its first part, not waiting for the page's start.
  bool IsNavigation() const { return pageInfo_.IsNavigation; }
  const THtmlPageInfo& PageInfo() const { return pageInfo_; }
  // A page from its first content: an HTML page load.
  bool StartsAtContent() const { return pageInfo_.IsNavigation && !pageInfo_.IsXml; }
  bool HoldElement(const IHtmlElement& element) override;
  // The page scripts' tags at `index`, once, on a started page not injected yet; at the body's
  // end only on a page load (a fetch's answer without an insertion point stays as it came).
  std::optional<TContentInjection> GetForcedInjection(std::int32_t index, bool atEnd) override;
  bool AwaitsInjection() const override;

  // The page's frame rule, when the caller already has it: sources are then matched under it
  // without asking the host.
  void SetFrameRule(INetworkRulePtr rule);
  // Counts the rules of the scripts and images removed, and adds them to the considered rules.
  void ReportBlockedRules();
  // The source as an absolute URL, relative ones against the request host's root; empty when
  // it cannot be made.
  std::string MakeAbsoluteUrl(std::string_view src);

 private:
  bool ShouldInjectContent();
  bool ShouldInjectManager();
  bool IsExempt() const;
  std::string BuildScriptTags();
  void ApplyPageLanguage(const IHtmlElement& element);
  std::optional<std::string> MetaReplacement(const IHtmlElement& element);
  bool IsRewrittenMeta(const IHtmlElement& element) const;
  bool IsBlockedSource(const IHtmlElement& element, TRequestType requestType);
  // Tells the host of a frame's source, so that the frame's load is typed as a frame.
  void NoteFrameSource(const IHtmlElement& element);

  IHtmlFilterHost& host_;
  THtmlPageInfo pageInfo_;
  IFilterContextPtr context_;
  std::string nonce_;
  bool started_ = false;
  bool neverStarts_ = false;
  bool injected_ = false;
  std::string referrerPolicy_;
  INetworkRulePtr sourceRule_;
  bool sourceRuleLoaded_ = false;
  std::vector<INetworkRulePtr> blockedRules_;
  std::unique_ptr<TCosmeticFilter> cosmeticFilter_;
};

}  // namespace veq
