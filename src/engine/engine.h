#pragma once
// The engine of one build (see IEngine): how it is made from a rule storage, and the key under
// which it caches a request's match result.

#include <string>

#include "engine/engine_interface.h"
#include "engine/storage/rule_storage.h"
#include "rules/network_rule_interface.h"

namespace veq {

// The key of a request's cached match result: URL (case kept), source host, request type,
// application and, when known, the method, joined by "#"; then "#listId:ruleIndex" of the frame
// rule, since rule indexes repeat across lists. «https://a.example/x.js#shop.b.example#3#
// chrome.exe#1#2:812» is a script request by chrome.exe with GET under rule 812 of list 2.
// Source host and application are lower-cased as the request (TRequest) reads them, so the key
// comes from the query alone and a hit builds no request.
std::string MatchCacheKey(const TMatchQuery& query);
// The same key written over `key`, which keeps its buffer: no allocation once it has grown.
void WriteMatchCacheKey(const TMatchQuery& query, std::string& key);

// Builds both engines from the storage now, or, with loadLater, leaves them empty for LoadRules.
IEnginePtr CreateEngine(IRuleStoragePtr storage, bool loadLater = false);

}  // namespace veq
