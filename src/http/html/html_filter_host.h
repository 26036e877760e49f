#pragma once
// TServiceHtmlFilterHost: the page filter's access to the core over ICoreServices. The core
// owns one and hands it out through ICoreServices::HtmlFilterHost; it keeps no state of its own,
// so every filtering thread shares it.

#include "http/html/html_filter.h"

namespace veq {

class ICoreServices;

class TServiceHtmlFilterHost final : public IHtmlFilterHost {
 public:
  // The core must outlive the host.
  explicit TServiceHtmlFilterHost(ICoreServices& core) : core_(core) {}

  bool IsProtectionEnabled() override;
  bool IsGuiOnline() override;
  bool IsManagerEnabled() override;
  bool IsManagerAutoHide() override;
  bool IsAutoLanguage() override;
  std::int64_t GetEngineStamp() override;
  std::string GetPageToken(std::string_view pageUrl) override;
  bool MayChangeSettings(std::uint32_t userId) override;
  INetworkRulePtr MatchFrame(std::string_view url, std::string_view app) override;
  bool MatchSource(std::string_view url, std::string_view pageUrl, INetworkRulePtr& rule,
                   std::string_view app, INetworkRulePtr frameRule,
                   TRequestType requestType) override;
  void EnableLanguageFilter(std::string_view code) override;
  void NoteFrameSource(std::string_view pageUrl, std::string_view frameUrl) override;
  void CountBlock(const std::string& domain, const INetworkRulePtr& rule) override;
  void LogVerbose(std::string_view message) override;

 private:
  ICoreServices& core_;
};

}  // namespace veq
