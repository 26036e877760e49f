// A whole list through an engine build, then a few requests, hosts and pages: nothing in a list
// stops the build, and every match answers.

#include "engine/engine.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/rule_list.h"
#include "engine/storage/rule_storage.h"
#include "fuzz/fuzz_input.h"
#include "rules/cosmetic_option.h"
#include "rules/url/request.h"

// Input bytes become the text of one rule list, and the engine built over it answers three fixed
// requests and one host lookup. No exception is caught here, so one that escapes any call ends the
// run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<IRuleListPtr> lists{
      std::make_shared<const TStringRuleList>(1, std::move(text), false, false, false)};
  const IEnginePtr engine = CreateEngine(std::make_shared<TRuleStorage>(std::move(lists)));

  const TMatchQuery queries[] = {
      {"https://ads.example.org/banner/a.js?x=1", "https://news.example.com/", TRequestType::Script,
       nullptr, THTTPMethod::GET, "firefox"},
      {"https://news.example.com/", "", TRequestType::Document, nullptr, THTTPMethod::GET,
       "chrome"},
      {"http://127.0.0.1:8080/track.gif", "https://shop.example.co.uk/p", TRequestType::Image,
       nullptr, THTTPMethod::POST, ""},
  };
  // Each query is copied because the array is const and the frame rule has to be filled in per
  // engine.
  for (TMatchQuery query : queries) {
    // Looked up before MatchRequest, which receives it inside the query; the second query passes
    // an empty referrer here.
    query.FrameRule = engine->MatchFrame(query.Referrer, query.App);
    fuzz::Require(engine->MatchRequest(query) != nullptr, "a request gets a result");
    const TRequest request(query.Url, query.Referrer, query.RequestType, query.App, query.Method);
    engine->GetCosmeticResult(request, kAllCosmeticOptions);
  }
  // The answer is dropped, so this call fails the run only by crashing or throwing.
  engine->MatchHost("ads.example.org", 443, "firefox");
  return 0;
}
