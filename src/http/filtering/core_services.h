#pragma once
// What the HTTP filtering pipeline needs of the core service, and nothing more: the shared
// components, the two process-wide flags and the two reports. The core service implements it and
// hands it down to the pipeline; tests give a fake over real components. Every operation may be
// called from any filtering thread at once.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/log.h"

namespace veq {

class TVEQEngine;
class TSettingsComponent;
class IWhitelist;
class THTTPSRules;
class TVEQFilterManager;
class IFilterBlockCounter;
class IHttpTransaction;
class IBlockResponse;
using IBlockResponsePtr = std::shared_ptr<IBlockResponse>;
class INetworkRule;
using INetworkRulePtr = std::shared_ptr<const INetworkRule>;
class IFilterMatch;
using IFilterMatchPtr = std::shared_ptr<IFilterMatch>;
class IFilterContext;
using IFilterContextPtr = std::shared_ptr<IFilterContext>;
class IHtmlFilterHost;
class TPageSecrets;
class TFrameSources;

class ICoreServices {
 public:
  virtual ~ICoreServices() = default;

  virtual TVEQEngine& Engine() = 0;
  virtual TSettingsComponent& Settings() = 0;
  virtual IWhitelist& Whitelist() = 0;
  virtual THTTPSRules& HttpsRules() = 0;
  virtual TVEQFilterManager& FilterManager() = 0;
  virtual IFilterBlockCounter& BlockCounter() = 0;
  virtual ILogPtr Log() = 0;
  // A desktop program is connected.
  virtual bool IsGuiOnline() = 0;
  // The filter log wants a report of every request.
  virtual bool IsRequestLogging() = 0;
  // The page filter's way to the core, one for each core.
  virtual IHtmlFilterHost& HtmlFilterHost() = 0;
  // What the page at `pageUrl` carries in place of the installation id: its site's token
  // (TPageSecrets::PageToken).
  virtual std::string GetPageToken(std::string_view pageUrl) = 0;
  // The user (of a connection's socket, as the kit took it) may change the service's settings,
  // as over the pipe.
  virtual bool MayChangeSettings(std::uint32_t userId) = 0;
  // The one-time values of the block pages' "Proceed Anyway".
  virtual TPageSecrets& PageSecrets() = 0;
  // The frame sources of the pages filtered, to type frame loads that do not say they are.
  virtual TFrameSources& FrameSources() = 0;
  // The text of the "blockpage" resource.
  virtual std::string BlockPageTemplate() = 0;
  // The text of the "veq" resource, the template of the content script "/veq.js".
  virtual std::string InjectScriptTemplate() = 0;

  // Adds blocked items of the filter list to the persistent counters.
  virtual void CountBlockedRequest(std::int32_t filterId, std::int32_t count) = 0;
  // One filter-log report of the transaction, while request logging is on. Every pointer but the
  // context may be null.
  virtual void ReportRequest(const IHttpTransaction& transaction,
                             const IBlockResponsePtr& blockResponse, const INetworkRulePtr& rule,
                             const IFilterMatchPtr& match, const IFilterContextPtr& context) = 0;
};

}  // namespace veq
