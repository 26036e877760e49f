/*
 * Answers the page filter's questions by forwarding each to the core's settings, engine, filter
 * manager, frame sources or counters. Nothing is cached here, so a setting is read anew at every
 * call and two calls for one page can differ if it changes between them.
 */
#include "http/html/html_filter_host.h"

#include "engine/veq_engine.h"
#include "foundation/filters/filter_manager.h"
#include "foundation/settings/settings_component.h"
#include "http/filtering/core_services.h"
#include "http/filtering/filter_block_counter.h"
#include "http/filtering/filter_match.h"
#include "http/filtering/frame_sources.h"

namespace veq {

bool TServiceHtmlFilterHost::IsProtectionEnabled() {
  return core_.Settings().GetProtectionEnabled();
}

bool TServiceHtmlFilterHost::IsGuiOnline() { return core_.IsGuiOnline(); }

bool TServiceHtmlFilterHost::IsManagerEnabled() { return core_.Settings().GetOrvaneManager(); }

bool TServiceHtmlFilterHost::IsManagerAutoHide() {
  return core_.Settings().GetOrvaneManagerAutoHide();
}

bool TServiceHtmlFilterHost::IsAutoLanguage() { return core_.Settings().GetAutoLanguage(); }

std::int64_t TServiceHtmlFilterHost::GetEngineStamp() { return core_.Engine().LastReload(); }

std::string TServiceHtmlFilterHost::GetPageToken(std::string_view pageUrl) {
  return core_.GetPageToken(pageUrl);
}

bool TServiceHtmlFilterHost::MayChangeSettings(std::uint32_t userId) {
  return core_.MayChangeSettings(userId);
}

INetworkRulePtr TServiceHtmlFilterHost::MatchFrame(std::string_view url, std::string_view app) {
  return core_.Engine().MatchFrame(url, app);
}

bool TServiceHtmlFilterHost::MatchSource(std::string_view url, std::string_view pageUrl,
                                         INetworkRulePtr& rule, std::string_view app,
                                         INetworkRulePtr frameRule, TRequestType requestType) {
  // The page URL goes last here but second in this method's own parameters; both are string views,
  // so a swap would still compile. The frame rule is a by-value copy, moved on.
  return QuickMatch(core_.Engine(), url, app, rule, std::move(frameRule), requestType, pageUrl);
}

void TServiceHtmlFilterHost::EnableLanguageFilter(std::string_view code) {
  core_.FilterManager().EnableLanguageFilter(code);
}

void TServiceHtmlFilterHost::NoteFrameSource(std::string_view pageUrl, std::string_view frameUrl) {
  core_.FrameSources().Add(pageUrl, frameUrl);
}

void TServiceHtmlFilterHost::CountBlock(const std::string& domain, const INetworkRulePtr& rule) {
  // One block adds 1 under the domain and 1 under the rule's filter list. The rule is dereferenced
  // unchecked, so callers must pass a non-null one.
  core_.BlockCounter().Add(domain, 1);
  core_.CountBlockedRequest(rule->GetFilterListId(), 1);
}

void TServiceHtmlFilterHost::LogVerbose(std::string_view message) {
  if (!core_.IsRequestLogging()) return;
  // The log may be null; holding it in a local makes the check and the call use the same pointer.
  if (const ILogPtr log = core_.Log()) log->Verbose(message);
}

}  // namespace veq
