#pragma once
// What the filtering steps of one transaction remember between the request, its parts and the
// response: whether the exchange is exempt or allow-listed, the rules considered for it, the
// request's and the response's engine matches, the document's CSP nonce and whether the
// response's whole body was asked for. One filtering step uses a transaction's context at a time,
// so it takes no lock.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

class IFilterMatch;  // the engine's lazily computed match of one transaction
using IFilterMatchPtr = std::shared_ptr<IFilterMatch>;

// The answer of the request and response events.
enum class TFilterDecision {
  rfdAllow = 0,
  rfdAllowAndModify = 1,
  rfdMoreDataReqired = 2,
  rfdModify = 3,
  rfdStreamModify = 4,
};

// Makes a fresh CSP nonce.
using TCspNonceGenerator = std::function<std::string()>;

class IFilterContext {
 public:
  virtual ~IFilterContext() = default;

  virtual void SetIsIgnored(bool value) = 0;
  virtual bool GetIsIgnored() const = 0;
  virtual void SetIsWhitelisted(bool value) = 0;
  virtual bool GetIsWhitelisted() const = 0;
  // The rule texts in the order they were added.
  virtual std::vector<std::string> GetConsideredRules() const = 0;
  virtual void AddConsideredRule(std::string_view text) = 0;
  virtual IFilterMatchPtr GetCachedResponseMatch() const = 0;
  virtual void SetCachedResponseMatch(IFilterMatchPtr match) = 0;
  // The request's match, which the response may take over.
  virtual IFilterMatchPtr GetRequestMatch() const = 0;
  virtual void SetRequestMatch(IFilterMatchPtr match) = 0;
  // The document's nonce: made by `generate` on the first call, the same text afterwards.
  virtual const std::string& GetCspNonce(const TCspNonceGenerator& generate) = 0;
  // The response's whole body was asked for: a part of it raised again has reached the kit's
  // bound, and no more of it is held.
  virtual void SetWholeBodyAsked(bool value) = 0;
  virtual bool GetWholeBodyAsked() const = 0;
};

using IFilterContextPtr = std::shared_ptr<IFilterContext>;

class TFilterContext final : public IFilterContext {
 public:
  void SetIsIgnored(bool value) override { isIgnored_ = value; }
  bool GetIsIgnored() const override { return isIgnored_; }
  void SetIsWhitelisted(bool value) override { isWhitelisted_ = value; }
  bool GetIsWhitelisted() const override { return isWhitelisted_; }
  std::vector<std::string> GetConsideredRules() const override { return consideredRules_; }
  void AddConsideredRule(std::string_view text) override { consideredRules_.emplace_back(text); }
  IFilterMatchPtr GetCachedResponseMatch() const override { return cachedResponseMatch_; }
  void SetCachedResponseMatch(IFilterMatchPtr match) override {
    cachedResponseMatch_ = std::move(match);
  }
  IFilterMatchPtr GetRequestMatch() const override { return requestMatch_; }
  void SetRequestMatch(IFilterMatchPtr match) override { requestMatch_ = std::move(match); }
  const std::string& GetCspNonce(const TCspNonceGenerator& generate) override;
  void SetWholeBodyAsked(bool value) override { wholeBodyAsked_ = value; }
  bool GetWholeBodyAsked() const override { return wholeBodyAsked_; }

 private:
  bool isIgnored_ = false;
  bool isWhitelisted_ = false;
  bool wholeBodyAsked_ = false;
  std::vector<std::string> consideredRules_;
  IFilterMatchPtr cachedResponseMatch_;
  IFilterMatchPtr requestMatch_;
  std::optional<std::string> cspNonce_;
};

}  // namespace veq
