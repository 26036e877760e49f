#pragma once
// A network lookup table indexes rules by one cheap feature of their text and answers a request
// with the rules whose feature the request has. Filled once on the build thread from split
// lines and storage indexes, then read by many filtering threads at once.

#include <memory>

#include "rules/matching_result.h"
#include "rules/rule_parts.h"
#include "rules/url/request.h"

namespace veq {

class ILookupTable {
 public:
  virtual ~ILookupTable() = default;
  // The rules of this table that match the request.
  TNetworkRules MatchAll(const IRequest& request) const {
    TNetworkRules result;
    AppendMatches(request, result);
    return result;
  }
  // Appends them to `result`, so that the engine fills one array from all its tables.
  virtual void AppendMatches(const IRequest& request, TNetworkRules& result) const = 0;
  // True when this table took the rule.
  virtual bool TryAdd(const TRuleParts& parts, int storageIndex) = 0;
  virtual int RulesCount() const = 0;
  // Lays out what the build added, at the end of a build; without it the first lookup does.
  virtual void Prepare() const {}
};
using ILookupTablePtr = std::unique_ptr<ILookupTable>;

}  // namespace veq
