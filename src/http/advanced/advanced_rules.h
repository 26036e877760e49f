#pragma once
// The modifiers of the matched network rules that edit a message rather than block it. On a
// request: `$urltransform` and `$removeparam` (a change of origin or of the query becomes a
// redirect), `$cookie` and `$removeheader`. On a response: `$csp`, `$permissions`,
// `$referrerpolicy`, `$cookie`, `$removeheader`, and on the body `$replace`, `$jsonprune`,
// `$xmlprune` and `$hls`. One object per message; the caller reads the redirect and the number
// of policies added right after Apply.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/filtering/filter_match.h"
#include "http/messages/block_response.h"
#include "http/messages/http_message.h"

namespace veq {

// What the rules reach of the pipeline: the counters, the log and the transaction's address.
class IAdvancedRulesHost {
 public:
  virtual ~IAdvancedRulesHost() = default;
  // One blocked item on the transaction's page.
  virtual void CountBlock() = 0;
  // One blocked item for the filter list.
  virtual void CountRule(int filterListId) = 0;
  virtual void LogWarning(std::string_view message) = 0;
  virtual std::string GetTransactionURL() = 0;
};

class IAdvancedRules {
 public:
  virtual ~IAdvancedRules() = default;
  // True when the request is to be answered with a redirect instead.
  virtual bool Apply() = 0;
  virtual IBlockResponsePtr GetBlockResponse() const = 0;
  // The Content-Security-Policy values that `$csp` rules appended, after the page's own.
  virtual std::int32_t GetCspValueCount() const = 0;
};

class TAdvancedRules final : public IAdvancedRules {
 public:
  // Bodies longer than this are never edited.
  static constexpr std::int64_t kMaxBodySize = 10 * 1024 * 1024;

  TAdvancedRules(IHttpMessagePtr message, IAdvancedRulesHost& host, IFilterMatchPtr match);

  bool Apply() override;
  IBlockResponsePtr GetBlockResponse() const override { return blockResponse_; }
  std::int32_t GetCspValueCount() const override { return cspValueCount_; }

 private:
  void ApplyToRequest(const IMatchingResult& result);
  void ApplyToResponse(const IMatchingResult& result, const INetworkRulePtr& basicRule);
  void ApplyRemoveHeader(const IMatchingResult& result);
  void ApplyCsp(const IMatchingResult& result);
  void ApplyPermissions(const IMatchingResult& result);
  void ApplyReferrerPolicy(const IMatchingResult& result);
  // Past kMaxBodySize the body rules are given up, with a log line when there are any.
  bool BodyPastBound(const IMatchingResult& result);
  void ApplyBodyRules(const IMatchingResult& result);
  void ApplyHls(const IMatchingResult& result);
  bool HeaderConditionHolds(const INetworkRule& rule) const;

  IHttpMessagePtr message_;
  IFilterMatchPtr match_;
  IAdvancedRulesHost& host_;
  IBlockResponsePtr blockResponse_;
  std::int32_t cspValueCount_ = 0;
};

}  // namespace veq
