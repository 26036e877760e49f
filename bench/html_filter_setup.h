#pragma once
// The page filter as the HTML benchmarks drive it: the core's answers without the core (every
// switch on, script and image sources blocked by host) and twenty HTML filtering rules.

#include <memory>
#include <string>
#include <string_view>

#include "engine/cosmetic/cosmetic_rule.h"
#include "http/html/html_filter.h"
#include "http/transactions/filter_context.h"
#include "rules/network_rule.h"

namespace veq::bench {

// Script and image hosts of the ad-heavy page and of common ad networks.
inline constexpr std::string_view kBlockedHosts[] = {
    "ads.example-cdn.test", "pixel.example-track.test", "googlesyndication.com", "doubleclick.net",
    "adservice.google.com"};

// The core's answers without the core: every switch on, sources blocked by host.
class TBenchFilterHost final : public IHtmlFilterHost {
 public:
  bool IsProtectionEnabled() override { return true; }
  bool IsGuiOnline() override { return true; }
  bool IsManagerEnabled() override { return true; }
  bool IsManagerAutoHide() override { return false; }
  bool IsAutoLanguage() override { return false; }
  std::int64_t GetEngineStamp() override { return 1700000000; }
  std::string GetPageToken(std::string_view) override { return token_; }
  bool MayChangeSettings(std::uint32_t) override { return true; }
  INetworkRulePtr MatchFrame(std::string_view, std::string_view) override { return nullptr; }
  void NoteFrameSource(std::string_view, std::string_view) override {}
  bool MatchSource(std::string_view url, std::string_view, INetworkRulePtr& rule, std::string_view,
                   INetworkRulePtr, TRequestType) override {
    for (const std::string_view host : kBlockedHosts) {
      if (url.find(host) != std::string_view::npos) {
        rule = rule_;
        return true;
      }
    }
    return false;
  }
  void EnableLanguageFilter(std::string_view) override {}
  void CountBlock(const std::string&, const INetworkRulePtr&) override {}
  void LogVerbose(std::string_view) override {}

 private:
  const std::string token_ = "0123456789abcdef0123456789abcdef";
  INetworkRulePtr rule_ = std::make_shared<TNetworkRule>("||ads.example-cdn.test^", 1, 0);
};

// Twenty rules of the kinds lists carry: tag names with attribute and content tests. None names
// parent-elements: such a rule may remove any ancestor, so the editor holds a streamed page from
// its first open element to the end.
inline const TCosmeticRuleList& HtmlRules() {
  static const TCosmeticRuleList rules = [] {
    const char* lines[] = {
        "$$script[tag-content=\"adsbygoogle\"]",
        "$$script[tag-content=\"googletag.cmd\"]",
        "$$script[src=\"ads.js\"]",
        "$$div[id=\"div-gpt-ad\"]",
        "$$div[class=\"adsbygoogle\"][max-length=\"500\"]",
        "$$div[class=\"sponsored\"]",
        "$$iframe[src=\"doubleclick\"]",
        "$$iframe[id=\"google_ads_iframe\"]",
        "$$ins[class=\"adsbygoogle\"]",
        "$$aside[class=\"ad-\"]",
        "$$section[data-ad=\"\"]",
        "$$div[data-ad-slot=\"\"]",
        "$$script[tag-content=\"popunder\"]",
        "$$script[tag-content=\"_taboola\"]",
        "$$div[id=\"taboola\"]",
        "$$div[id=\"outbrain\"]",
        "$$link[href=\"adsystem\"]",
        "$$img[src=\"/pixel?\"]",
        "$$span[class=\"advert\"]",
        "$$div[class=\"cookie-banner\"][tag-content=\"cookies\"]",
    };
    TCosmeticRuleList list;
    for (const char* line : lines)
      list.push_back(std::make_shared<const TCosmeticRule>(line, 1, 0));
    return list;
  }();
  return rules;
}

inline std::unique_ptr<THtmlFilter> MakeFilter(IHtmlFilterHost& host) {
  THtmlPageInfo info{"news.example", "news.example", "https://news.example/world/story.html",
                     "news.example", "browser",      true};
  return std::make_unique<THtmlFilter>(host, "", HtmlRules(), std::make_shared<TFilterContext>(),
                                       std::move(info), "N0nceN0nceN0nce0");
}

}  // namespace veq::bench
