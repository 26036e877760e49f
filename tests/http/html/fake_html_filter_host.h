#pragma once
// An IHtmlFilterHost for page-filter tests: switches set by the test, a fixed engine stamp and
// page token (whatever the page), sources blocked when their URL holds "/ads/", and every call that
// reports something recorded.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/html/html_filter.h"
#include "rules/network_rule.h"

namespace veq::test {

class FakeHtmlFilterHost final : public IHtmlFilterHost {
 public:
  bool IsProtectionEnabled() override { return protection; }
  bool IsGuiOnline() override { return guiOnline; }
  bool IsManagerEnabled() override { return manager; }
  bool IsManagerAutoHide() override { return autoHide; }
  bool IsAutoLanguage() override { return autoLanguage; }
  std::int64_t GetEngineStamp() override { return 1700000000; }
  std::string GetPageToken(std::string_view pageUrl) override {
    tokenPages.emplace_back(pageUrl);
    return pageToken;
  }
  bool MayChangeSettings(std::uint32_t userId) override {
    askedUser = userId;
    return mayChangeSettings;
  }
  INetworkRulePtr MatchFrame(std::string_view, std::string_view) override {
    ++frameMatches;
    return nullptr;
  }
  bool MatchSource(std::string_view url, std::string_view, INetworkRulePtr& rule, std::string_view,
                   INetworkRulePtr frameRule, TRequestType type) override {
    sources.emplace_back(url);
    sourceFrameRules.push_back(std::move(frameRule));
    if (url.find("/ads/") == std::string_view::npos) return false;
    rule = std::make_shared<TNetworkRule>(type == TRequestType::Image ? "/ads/*.png" : "/ads/*.js",
                                          3, 0);
    return true;
  }
  void EnableLanguageFilter(std::string_view code) override { languages.emplace_back(code); }
  void NoteFrameSource(std::string_view page, std::string_view frame) override {
    frames.emplace_back(page, frame);
  }
  void CountBlock(const std::string& domain, const INetworkRulePtr& rule) override {
    counted.emplace_back(domain, rule->GetText());
  }
  void LogVerbose(std::string_view message) override { verbose.emplace_back(message); }

  bool protection = true;
  bool guiOnline = true;
  bool manager = true;
  bool mayChangeSettings = true;
  std::uint32_t askedUser = 0;  // of the last MayChangeSettings
  bool autoHide = false;
  bool autoLanguage = true;
  std::string pageToken = "0123456789abcdef0123456789abcdef";
  std::vector<std::string> tokenPages;  // the page of each token asked for
  int frameMatches = 0;
  std::vector<std::string> sources;
  std::vector<INetworkRulePtr> sourceFrameRules;  // the frame rule each source was matched under
  std::vector<std::string> languages;
  std::vector<std::pair<std::string, std::string>> frames;  // page, frame source
  std::vector<std::pair<std::string, std::string>> counted;
  std::vector<std::string> verbose;
};

}  // namespace veq::test
