#include "http/html/html_filter.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "foundation/filters/maker_settings.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "http/csp/csp.h"
#include "http/html/html_entities.h"
#include "http/messages/http_message.h"
#include "http/messages/message_log.h"
#include "http/utils/mime_utils.h"
#include "rules/url/url_utils.h"

namespace veq {

namespace {

bool IsContextExempt(const IFilterContextPtr& context) {
  return context && (context->GetIsIgnored() || context->GetIsWhitelisted());
}

// The maker's own pages, the self host among them: the domain itself or any host under it.
bool IsMakerHost(std::string_view host) {
  constexpr std::string_view maker = VEQ_MAKER_DOMAIN;
  if (EqualsIgnoreAsciiCase(host, maker)) return true;
  return host.size() > maker.size() && host[host.size() - maker.size() - 1] == '.' &&
         EqualsIgnoreAsciiCase(host.substr(host.size() - maker.size()), maker);
}

std::string AttributeValue(const IHtmlElement& element, std::string_view name) {
  const std::string* value = element.GetAttributeValue(name);
  return value != nullptr ? *value : std::string();
}

// The elements the filter reads besides its HTML rules': the injection points, the page's
// language, the metas it rewrites and the sources it blocks.
const THtmlNameSet& PageNames() {
  static const THtmlNameSet names = [] {
    THtmlNameSet set;
    for (const std::string_view name : std::initializer_list<std::string_view>{
             kDoctypeName, "html", "head", "body", "script", "link", "noscript", "template", "meta",
             "img", "iframe", "frame", "style"}) {
      set.Add(name);
    }
    return set;
  }();
  return names;
}

// A style's load and error handlers run the page's code while the head is still being read.
bool HasEventHandler(const TTagScan& scan) {
  return std::any_of(scan.AttrNames.begin(), scan.AttrNames.end(),
                     [](const std::string& name) { return name.starts_with("on"); });
}

bool HasEventHandler(const IHtmlElement& element) {
  const std::vector<IHtmlAttributePtr>& attributes = element.GetAttributes();
  return std::any_of(attributes.begin(), attributes.end(),
                     [](const IHtmlAttributePtr& a) { return a->Name().starts_with("on"); });
}

bool IsMetaWithAttributes(const IHtmlElement& element) {
  // Compared as a view: its length first, since every element of a page comes here.
  return std::string_view(element.GetName()) == "meta" && element.HasAttributes();
}

bool IsCspMeta(const IHtmlElement& element) {
  return IsMetaWithAttributes(element) && Tcsp::IsCspEquiv(AttributeValue(element, "http-equiv"));
}

bool IsTrustedTypesMeta(const IHtmlElement& element) {
  return IsMetaWithAttributes(element) &&
         AsciiLowerCase(AttributeValue(element, "name")) == "trusted-types";
}

// The `content` value as a policy: references decoded, the control characters a browser strips
// removed.
std::string PolicyContent(const IHtmlElement& element) {
  std::string value = HtmlDecode(AttributeValue(element, "content"));
  std::erase_if(value, [](char c) {
    return c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f' || c == '\v';
  });
  return value;
}

// " " + each attribute but those named, as name='value'.
std::string OtherAttributes(const IHtmlElement& element,
                            std::initializer_list<std::string_view> skipped) {
  std::string text;
  for (const IHtmlAttributePtr& attribute : element.GetAttributes()) {
    const std::string name = AsciiLowerCase(attribute->Name());
    bool skip = false;
    for (const std::string_view s : skipped) skip = skip || name == s;
    if (skip) continue;
    text += ' ';
    text += attribute->ToString();
  }
  return text;
}

// A scheme ("http", "chrome-extension", ...) followed by "://".
bool HasProtocol(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  for (std::size_t i = 0; i < separator; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool THtmlFilter::CreateForResponse(const IHttpMessage* message, const IFilterContextPtr& context,
                                    IHtmlFilterHost& host) {
  return message != nullptr && message->HasContent() && AppliesToResponse(message, context, host);
}

bool THtmlFilter::AppliesToResponse(const IHttpMessage* message, const IFilterContextPtr& context,
                                    IHtmlFilterHost& host) {
  if (message == nullptr) return false;
  if (!message->IsDocument()) {
    const TRequestType type = message->GetRequestType();
    if (!message->IsResponse()) return false;
    if (type != TRequestType::Object && type != TRequestType::XmlHttpRequest) return false;
    const IHTTPHeadersPtr headers = message->GetHeaders();
    if (!headers || !TMimeUtils::IsHtml(headers->GetContentType())) return false;
  }
  return CanFilterPage(*message, context, host);
}

bool THtmlFilter::CanFilterPage(const IHttpMessage& message, const IFilterContextPtr& context,
                                IHtmlFilterHost& host) {
  const bool protectedWithGui = host.IsProtectionEnabled() && host.IsGuiOnline();
  if (!host.IsManagerEnabled() && !protectedWithGui) return false;
  if (IsMakerHost(message.GetHostWithoutWWW())) return false;
  const bool injectContent = protectedWithGui && !IsContextExempt(context);
  const bool injectManager = host.IsManagerEnabled() && protectedWithGui;
  return injectContent || injectManager;
}

THtmlFilter::THtmlFilter(IHtmlFilterHost& host, std::string referrerPolicy,
                         const TCosmeticRuleList& htmlRules, IFilterContextPtr context,
                         THtmlPageInfo pageInfo, std::string nonce)
    : host_(host),
      pageInfo_(std::move(pageInfo)),
      context_(std::move(context)),
      nonce_(std::move(nonce)),
      referrerPolicy_(std::move(referrerPolicy)) {
  if (!htmlRules.empty()) cosmeticFilter_ = std::make_unique<TCosmeticFilter>(htmlRules);
}

bool THtmlFilter::IsExempt() const { return IsContextExempt(context_); }

bool THtmlFilter::ShouldInjectContent() {
  return host_.IsProtectionEnabled() && host_.IsGuiOnline() && !IsExempt();
}

bool THtmlFilter::ShouldInjectManager() {
  return pageInfo_.IsNavigation && host_.IsManagerEnabled() && host_.IsProtectionEnabled() &&
         host_.IsGuiOnline() && host_.MayChangeSettings(pageInfo_.UserId);
}

std::optional<TContentInjection> THtmlFilter::GetStartInjection(const IHtmlElementPtr& element) {
  if (injected_) return std::nullopt;
  const std::string& name = element->GetName();
  if (name.empty()) return std::nullopt;
  const IHtmlElementPtr parent = element->GetParent();
  if (parent && parent->GetName() == "title") return std::nullopt;
  if (!started_) {
    if (name != kDoctypeName && name != "html") return std::nullopt;
    // The first doctype or html decides: inside another element, it shows a page that began
    // with something else, which never starts (a later one at the top would come after its
    // scripts).
    if (parent || neverStarts_) {
      neverStarts_ = true;
      return std::nullopt;
    }
    started_ = true;
  }
  if (name == "html") {
    if (host_.IsAutoLanguage() && ShouldInjectContent()) ApplyPageLanguage(*element);
    return std::nullopt;
  }
  // In front of the first script, link or noscript, of a style with an event handler, or of a
  // template, whose content the page's code may take into the document; else at the start of the
  // body of a page whose head has not ended before it.
  std::int32_t at = 0;
  if (name == "noscript" || name == "link" || name == "script" || name == "template" ||
      (name == "style" && HasEventHandler(*element))) {
    at = element->GetStartTagStartIdx();
  } else if (name == "body") {
    at = element->GetStartTagEndIdx() + 1;
  } else {
    return std::nullopt;
  }
  injected_ = true;
  std::string tags = BuildScriptTags();
  if (tags.empty()) return std::nullopt;
  return TContentInjection(at, std::move(tags), true);
}

std::optional<TContentInjection> THtmlFilter::GetContentStartInjection(std::int32_t at,
                                                                       std::string_view name) {
  if (!StartsAtContent()) return std::nullopt;
  started_ = true;
  // A head or body the page wrote itself has points of its own; anything else begins a head or
  // body the browser makes, where the tags then go first.
  if (injected_ || name == "head" || name == "body") return std::nullopt;
  injected_ = true;
  std::string tags = BuildScriptTags();
  if (tags.empty()) return std::nullopt;
  return TContentInjection(at, std::move(tags), true);
}

std::optional<TContentInjection> THtmlFilter::GetEndInjection(const IHtmlElementPtr& element) {
  if (!started_ || element->GetName().empty()) return std::nullopt;
  if (!injected_ && std::string_view(element->GetName()) == "head") {
    injected_ = true;
    std::string tags = BuildScriptTags();
    if (tags.empty()) return std::nullopt;
    // A head without an end tag of its own (ended by what it cannot hold, another end tag or
    // the body's end) ends after its last child, or after its start tag without one: the tags
    // go there, after every meta of the head.
    std::int32_t at = element->GetStartTagEndIdx() + 1;
    if (element->HasEndTag()) {
      at = element->GetEndTagStartIdx();
    } else if (element->GetEndTagEndIdx() > 0) {
      at = element->GetEndTagEndIdx() + 1;
    }
    return TContentInjection(at, std::move(tags), true);
  }
  std::optional<std::string> replacement = MetaReplacement(*element);
  if (!replacement) return std::nullopt;
  // At the last byte of the removed tag, so the new tag takes its place.
  return TContentInjection(element->GetStartTagEndIdx(), std::move(*replacement));
}

std::optional<TContentRange> THtmlFilter::GetRemoval(const IHtmlElementPtr& element) {
  if (!started_) return std::nullopt;
  if (IsRewrittenMeta(*element)) {
    return TContentRange(element->GetStartTagStartIdx(), element->GetEndIdx());
  }
  if (IsExempt()) return std::nullopt;
  if (cosmeticFilter_) {
    if (const IHtmlElementPtr match = cosmeticFilter_->FindMatch(element)) {
      return TContentRange(match->GetStartTagStartIdx(), match->GetEndIdx());
    }
  }
  const std::string_view name = element->GetName();
  if (name == "iframe" || name == "frame") NoteFrameSource(*element);
  const bool blocked = (name == "script" && IsBlockedSource(*element, TRequestType::Script)) ||
                       (name == "img" && IsBlockedSource(*element, TRequestType::Image));
  if (!blocked) return std::nullopt;
  return TContentRange(element->GetStartTagStartIdx(), element->GetEndIdx());
}

THtmlNameSet THtmlFilter::ReportedNames() const {
  THtmlNameSet names = PageNames();
  if (cosmeticFilter_) cosmeticFilter_->AddNames(names);
  return names;
}

bool THtmlFilter::ReportsTag(const TTagScan& scan) const {
  const bool page =
      scan.Tag == THtmlTag::Style ? HasEventHandler(scan) : PageNames().Contains(scan.Name);
  return page || (cosmeticFilter_ && cosmeticFilter_->MayMatchTag(scan));
}

bool THtmlFilter::HoldElement(const IHtmlElement& element) {
  if (!started_ || IsExempt()) return false;
  if (std::string_view(element.GetName()) == "script" && element.GetAttributeValue("src"))
    return true;
  return cosmeticFilter_ && cosmeticFilter_->MayMatch(element);
}

bool THtmlFilter::AwaitsInjection() const { return started_ && !injected_; }

std::optional<TContentInjection> THtmlFilter::GetForcedInjection(std::int32_t index, bool atEnd) {
  if (!started_ || injected_ || (atEnd && !pageInfo_.IsNavigation)) return std::nullopt;
  injected_ = true;
  std::string tags = BuildScriptTags();
  if (tags.empty()) return std::nullopt;
  return TContentInjection(index, std::move(tags), true);
}

bool THtmlFilter::IsRewrittenMeta(const IHtmlElement& element) const {
  if (IsCspMeta(element) || IsTrustedTypesMeta(element)) return true;
  return !referrerPolicy_.empty() && IsMetaWithAttributes(element) &&
         EqualsIgnoreAsciiCase(TStringUtils::Trim(AttributeValue(element, "name")), "referrer");
}

std::optional<std::string> THtmlFilter::MetaReplacement(const IHtmlElement& element) {
  if (IsCspMeta(element)) {
    std::string policy = HtmlEncode(Tcsp::RewritePolicy(PolicyContent(element), nonce_));
    policy = TStringUtils::replaceAll(policy, "'", "&apos;");
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">";
  }
  if (IsTrustedTypesMeta(element)) {
    const std::string policy = HtmlEncode(Tcsp::RewritePolicy(PolicyContent(element), nonce_));
    return "<meta content=\"" + policy + "\"" +
           OtherAttributes(element, {"content", "data-report-to"}) + ">";
  }
  if (IsRewrittenMeta(element)) {
    return "<meta content=\"" + HtmlEncode(referrerPolicy_) + "\"" +
           OtherAttributes(element, {"content"}) + ">";
  }
  return std::nullopt;
}

std::string THtmlFilter::BuildScriptTags() {
  const bool content = ShouldInjectContent();
  const bool manager = ShouldInjectManager();
  if (!content && !manager) return {};
  char stampText[24];
  const auto stampEnd =
      std::to_chars(std::begin(stampText), std::end(stampText), host_.GetEngineStamp()).ptr;
  const std::string_view stamp(stampText, static_cast<std::size_t>(stampEnd - stampText));
  // Built in one buffer: the fixed text of both tags is under 400 bytes, an encoded byte 3.
  std::string tags;
  tags.reserve(400 + 2 * nonce_.size() +
               3 * (pageInfo_.Host.size() + pageInfo_.AppFilename.size() + pageInfo_.URL.size()));
  if (content) {
    tags.append("<script src=\"//").append(kSelfHost).append("/veq.js?domain=");
    TURLUtils::AppendPercentEncoded(tags, pageInfo_.Host);
    tags.append("&amp;tm=").append(stamp).append("&amp;app=");
    TURLUtils::AppendPercentEncoded(tags, pageInfo_.AppFilename);
    tags.append("&amp;url=");
    TURLUtils::AppendPercentEncoded(tags, pageInfo_.URL);
    tags.append("\" nonce=\"").append(nonce_).append("\" type=\"text/javascript\"></script>");
  }
  if (manager) {
    tags.append("<script nonce=\"")
        .append(nonce_)
        .append("\" type=\"text/javascript\" src=\"//")
        .append(kSelfHost)
        .append("/manager.js?tm=")
        .append(stamp)
        .append("&amp;lg=true\" guid=\"")
        .append(host_.GetPageToken(pageInfo_.URL))
        .append("\" inwhitelist=\"")
        .append(context_ && context_->GetIsWhitelisted() ? "true" : "false")
        .append("\" autohide=\"")
        .append(host_.IsManagerAutoHide() ? "true" : "false")
        .append("\"></script>");
  }
  return tags;
}

void THtmlFilter::ApplyPageLanguage(const IHtmlElement& element) {
  std::string lang = AttributeValue(element, "lang");
  const std::size_t dash = lang.find('-');
  if (dash != std::string::npos && lang.size() > 2) lang.resize(dash);
  if (lang.size() == 2) host_.EnableLanguageFilter(lang);
}

bool THtmlFilter::IsBlockedSource(const IHtmlElement& element, TRequestType requestType) {
  const std::string* src = element.GetAttributeValue("src");
  if (src == nullptr) return false;
  const std::string url = MakeAbsoluteUrl(*src);
  if (url.empty()) return false;
  if (!sourceRuleLoaded_) {
    sourceRuleLoaded_ = true;
    sourceRule_ = host_.MatchFrame(pageInfo_.URL, pageInfo_.AppFilename);
  }
  INetworkRulePtr rule;
  if (!host_.MatchSource(url, pageInfo_.URL, rule, pageInfo_.AppFilename, sourceRule_,
                         requestType)) {
    return false;
  }
  blockedRules_.push_back(rule);
  return true;
}

void THtmlFilter::NoteFrameSource(const IHtmlElement& element) {
  const std::string* src = element.GetAttributeValue("src");
  if (src == nullptr) return;
  const std::string url = MakeAbsoluteUrl(*src);
  if (!url.empty()) host_.NoteFrameSource(pageInfo_.URL, url);
}

void THtmlFilter::SetFrameRule(INetworkRulePtr rule) {
  sourceRule_ = std::move(rule);
  sourceRuleLoaded_ = true;
}

void THtmlFilter::ReportBlockedRules() {
  for (const INetworkRulePtr& rule : blockedRules_) {
    if (context_) context_->AddConsideredRule(rule->GetText());
    host_.CountBlock(pageInfo_.Site, rule);
  }
}

std::string THtmlFilter::MakeAbsoluteUrl(std::string_view src) {
  if (src.empty()) return {};
  try {
    if (HasProtocol(src) && !TURLUtils::Parse(src).hostname.empty()) return std::string(src);
    if (src.starts_with("http://") || src.starts_with("https://")) return {};
    const std::string scheme = pageInfo_.IsSecure ? "https" : "http";
    if (src.starts_with("//")) return scheme + ":" + std::string(src);
    if (src.starts_with('/')) return scheme + "://" + pageInfo_.RequestHost + std::string(src);
    return scheme + "://" + pageInfo_.RequestHost + "/" + std::string(src);
  } catch (const std::exception& e) {
    host_.LogVerbose("MakeAbsoluteUrl failed " + THttpMessageLog::Describe(e) +
                     " src=" + std::string(src));
    return {};
  }
}

}  // namespace veq
