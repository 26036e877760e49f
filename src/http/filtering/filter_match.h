#pragma once
// The engine's answers about one transaction, each asked on first use and then kept: the request
// match, the page's cosmetic rules and the frame rule both depend on. The match of a transaction
// is kept in its filter context: the response takes over the request's match when it asks the
// same question, and every later piece of the response, on whichever thread, reuses the answers
// already computed.

#include <memory>
#include <string>
#include <string_view>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "engine/cosmetic/cosmetic_rule_interface.h"
#include "engine/veq_engine.h"
#include "foundation/once_flag.h"
#include "rules/matching_result_interface.h"
#include "rules/network_rule_interface.h"
#include "rules/url/request_type.h"

namespace veq {

class IHttpMessage;
class IHttpTransaction;

class IFilterMatch {
 public:
  virtual ~IFilterMatch() = default;
  // The matching result's basic rule; null without a matching result.
  virtual INetworkRulePtr GetBasicRule() = 0;
  virtual IMatchingResultPtr GetMatchingResult() = 0;
  virtual ICosmeticResultPtr GetCosmeticResult() = 0;
  // The page's HTML filtering rules for a GET or POST document response without `$content`;
  // empty when there are none.
  virtual TCosmeticRuleList GetHtmlRules(const IHttpMessage& message) = 0;
  // The page's frame rule: of the document's own URL, of the referrer for anything else.
  virtual INetworkRulePtr GetSourceRule() = 0;
  virtual bool IsBlocking() = 0;
  virtual bool IsDocumentAllowlisted() = 0;
  virtual bool HasContentOption() = 0;
};

using IFilterMatchPtr = std::shared_ptr<IFilterMatch>;

class TFilterMatch final : public IFilterMatch {
 public:
  // The engine must outlive the match.
  TFilterMatch(const TVEQEngine& engine, TMatchQuery query);

  INetworkRulePtr GetBasicRule() override;
  IMatchingResultPtr GetMatchingResult() override;
  ICosmeticResultPtr GetCosmeticResult() override;
  TCosmeticRuleList GetHtmlRules(const IHttpMessage& message) override;
  INetworkRulePtr GetSourceRule() override;
  bool IsBlocking() override;
  bool IsDocumentAllowlisted() override;
  bool HasContentOption() override;

  // The match answers the question of these parts of a query (its frame rule aside).
  bool Answers(std::string_view url, std::string_view referrer, TRequestType requestType,
               THTTPMethod method, std::string_view app) const;

 private:
  const TVEQEngine& engine_;
  // Its frame rule is filled in once, by GetSourceRule; the rest never changes.
  TMatchQuery query_;
  TOnceFlag matchingOnce_;
  IMatchingResultPtr matchingResult_;
  TOnceFlag cosmeticOnce_;
  ICosmeticResultPtr cosmeticResult_;
  TOnceFlag sourceOnce_;
  INetworkRulePtr sourceRule_;
};

// A rule that blocks outright: not an exception, and neither a redirect nor a body rewrite.
bool IsBlockingRule(const INetworkRulePtr& rule);

// The match of a message of a transaction, kept in the transaction's filter context. A request
// always gets a new one; a response takes the one kept, when it answers the response's question.
// Null when the message or the transaction is missing.
IFilterMatchPtr MatchTransaction(const TVEQEngine& engine, const IHttpMessage* message,
                                 IHttpTransaction* transaction);

// One GET request match without a transaction; `rule` receives the basic rule. True when that
// rule blocks (IsBlockingRule).
bool QuickMatch(const TVEQEngine& engine, std::string_view url, std::string_view app,
                INetworkRulePtr& rule, INetworkRulePtr frameRule, TRequestType requestType,
                std::string_view sourceUrl);

}  // namespace veq
