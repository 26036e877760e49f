#pragma once
// TFilterInjection, the content script "/veq.js" of one page: the page's cosmetic rules written
// into the page-script template ("veq"), with the page's JavaScript rules and scriptlets appended
// in a block of their own. The local server makes one per request of the script.

#include <string>
#include <string_view>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "http/filtering/filter_match.h"

namespace veq {

class ICoreServices;

// The page domain that turns the template's user-scripts flag on.
inline constexpr std::string_view kUserScriptsDomain = "twitch.tv";

class TFilterInjection {
 public:
  // Matches the page as a GET document request (url empty: "http://" + domain) and builds the
  // script. The core must outlive the call only.
  TFilterInjection(ICoreServices& core, std::string_view domain, std::string_view url,
                   std::string_view app, std::string_view referer);

  // The same with the page's match made already, `url` being the URL it was made with.
  TFilterInjection(ICoreServices& core, IFilterMatchPtr match, std::string_view domain,
                   std::string url);

  // The finished script; empty when no cosmetic rule applies to the page.
  const std::string& Script() const { return script_; }

 private:
  void Build(ICoreServices& core);

  IFilterMatchPtr match_;
  ICosmeticResultPtr cosmeticResult_;
  std::string domain_;
  std::string url_;
  std::string script_;
};

}  // namespace veq
