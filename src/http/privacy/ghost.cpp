#include "http/privacy/ghost.h"

#include <exception>
#include <string>

#include "foundation/settings/settings_component.h"
#include "http/filtering/core_services.h"
#include "http/headers/http_headers.h"
#include "http/messages/http_message.h"
#include "http/messages/message_log.h"
#include "rules/url/domain_utils.h"

namespace veq {

namespace {

// IsStealthExempt for each option of one request: what holds for every option is asked of the
// match once rather than once per edit.
class TStealthExemptions {
 public:
  explicit TStealthExemptions(const IFilterMatchPtr& match) : match_(match) {}

  bool Exempt(std::string_view option) {
    if (!match_) return false;
    if (!asked_) {
      asked_ = true;
      all_ = ExemptFromAll();
    }
    return all_ || (result_ && result_->GetStealthRule(option));
  }

 private:
  bool ExemptFromAll() {
    if (match_->IsDocumentAllowlisted()) return true;
    const INetworkRulePtr source = match_->GetSourceRule();
    if (source && source->IsDocumentAllowlist()) return true;
    result_ = match_->GetMatchingResult();
    return result_ && result_->GetStealthRule("");
  }

  const IFilterMatchPtr& match_;
  IMatchingResultPtr result_;
  bool asked_ = false;
  bool all_ = false;
};

// The edits in the order they are made; `changed` is set by each edit that changed the request,
// so that it holds what was reached when a later one fails. `Ghost` is the store's shared
// TGhostValues or, while one of them cannot be read, TGhostSettings reading each in turn.
template <typename Ghost>
void ApplyEdits(const Ghost& ghost, IHttpMessage& request, IHTTPHeaders& headers,
                const IFilterMatchPtr& match, bool& changed) {
  TStealthExemptions exemptions(match);
  const auto applies = [&](bool on, std::string_view option) {
    return on && !exemptions.Exempt(option);
  };
  if (applies(ghost.GetHideSearchQueries(), "searchqueries") &&
      TDomainUtils::isSearchEngine(headers.GetReferer())) {
    headers.SetReferer("https://" + std::string(request.GetHost()) + "/");
    changed = true;
  }
  if (applies(ghost.GetDoNotTrack(), "donottrack")) {
    headers.SetHeader("dnt", "1", false);
    changed = true;
  }
  if (applies(ghost.GetHideReferrer(), "referrer")) {
    const std::string referrer = headers.GetReferer();
    if (!referrer.empty() && TDomainUtils::isThirdPartyRequest(request.GetURL(), referrer)) {
      headers.SetReferer(ghost.GetHideReferrerString());
      changed = true;
    }
  }
  if (applies(ghost.GetHideUserAgent(), "useragent")) {
    headers.SetUserAgent(ghost.GetHideUserAgentString());
    changed = true;
  }
  if (applies(ghost.GetRemoveGHeader(), "xclientdata") && headers.RemoveHeader("x-client-data")) {
    changed = true;
  }
  if (applies(ghost.GetHideIpAddress(), "ip")) {
    const std::string address = ghost.GetHideIpAddressString();
    headers.SetHeader("x-forwarded-for", address, false);
    headers.SetHeader("x-real-ip", address, false);
    changed = true;
  }
}

}  // namespace

bool ApplyGhostToRequest(ICoreServices& core, IHttpMessage& request,
                         const IFilterContextPtr& context, const IFilterMatchPtr& match) {
  bool changed = false;
  try {
    if (context && (context->GetIsWhitelisted() || context->GetIsIgnored())) return false;
    TSettingsComponent& settings = core.Settings();
    if (const std::shared_ptr<const TGhostValues> values = settings.GetGhostValues()) {
      if (!values->GetProtectionEnabled() || !values->GetEnabled()) return false;
      const IHTTPHeadersPtr headers = request.GetHeaders();
      if (headers) ApplyEdits(*values, request, *headers, match, changed);
      return changed;
    }
    if (!settings.GetProtectionEnabled()) return false;
    const TGhostSettings ghost = settings.GetGhost();
    if (!ghost.GetEnabled()) return false;
    const IHTTPHeadersPtr headers = request.GetHeaders();
    if (!headers) return false;
    ApplyEdits(ghost, request, *headers, match, changed);
  } catch (const std::exception& error) {
    if (const ILogPtr log = core.Log()) {
      log->Warning("ApplyGhostToRequest failed " + THttpMessageLog::Describe(error) +
                   " url=" + request.GetURL());
    }
  }
  return changed;
}

bool IsStealthExempt(const IFilterMatchPtr& match, std::string_view option) {
  return TStealthExemptions(match).Exempt(option);
}

}  // namespace veq
