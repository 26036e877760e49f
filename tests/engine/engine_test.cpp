/*
 * Checks the engine from rule text to answer: matching requests, hosts and frames, cosmetic
 * results, the result cache and use from many threads. StorageOf turns texts into numbered rule
 * lists, CreateEngine builds an engine over them, and TextOf turns a rule back into its text
 * through the storage. The cache tests compare result pointers and not contents, because the same
 * pointer means that the cache answered. MatchRequest gives a result even when no rule matches,
 * while MatchHost gives null, so the two are tested differently.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rules/url/request.h"

namespace veq {
namespace {

using enum TRequestType;
using enum THTTPMethod;

// Lists are numbered from 1 in the order of the texts. The number matters: it goes into cache
// keys, and TextOf looks rules up by it.
IRuleStoragePtr StorageOf(const std::vector<std::string>& texts) {
  std::vector<IRuleListPtr> lists;
  int id = 1;
  for (const std::string& text : texts) {
    lists.push_back(std::make_shared<const TStringRuleList>(id++, text, false, false, false));
  }
  return std::make_shared<TRuleStorage>(std::move(lists));
}

// The storage is not handed back, so tests that need rule texts build storage and engine
// separately.
IEnginePtr EngineOf(const std::string& text) { return CreateEngine(StorageOf({text})); }

// Takes the query by value, so the caller's request stays as it was and can be matched again
// without the frame rule.
TMatchQuery WithFrame(TMatchQuery query, INetworkRulePtr frame) {
  query.FrameRule = std::move(frame);
  return query;
}

// The text is looked up by list id and index, so the storage has to be the one the rule came from.
// "?" stands for no text found and shows up as a failed comparison.
std::string TextOf(const IRuleStorage& storage, const IRule& rule) {
  return storage.RetrieveRuleText(rule.GetFilterListId(), rule.GetRuleIndex()).value_or("?");
}

TEST(EngineTest, CacheKeyForms) {
  struct Case {
    const char* name;
    std::string url;
    std::string sourceUrl;
    TRequestType type;
    std::string app;
    THTTPMethod method;
    std::optional<std::pair<int, int>> frame;  // list id, rule index
    std::string key;
  };
  const std::vector<Case> cases = {
      {"every part", "https://a.example/x.js", "https://shop.b.example/p", Script, "chrome.exe",
       GET, std::pair{2, 812}, "https://a.example/x.js#shop.b.example#3#chrome.exe#1#2:812"},
      {"URL case kept", "https://A.example/X.js", "https://shop.b.example/p", Script, "", GET,
       std::nullopt, "https://A.example/X.js#shop.b.example#3##1"},
      {"no method part when unknown", "https://a.example/", "", Document, "firefox", UNDEFINED,
       std::nullopt, "https://a.example/##1#firefox"},
      {"method before the frame rule", "https://a.example/", "", Image, "", POST, std::pair{1, 0},
       "https://a.example/##6##2#1:0"},
      {"source host lower-cased, without user and port", "https://a.example/",
       "https://u@Shop.B.example:8080/p", Script, "", GET, std::nullopt,
       "https://a.example/#shop.b.example#3##1"},
      {"application lower-cased", "https://a.example/", "", Other, "Chrome.EXE", UNDEFINED,
       std::nullopt, "https://a.example/##13#chrome.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    INetworkRulePtr frame;
    if (c.frame) {
      frame = std::make_shared<const TNetworkRule>("@@||b.example^$document", c.frame->first,
                                                   c.frame->second);
    }
    // The query holds the frame rule and the method before the application; in the key both come
    // after it.
    EXPECT_EQ(MatchCacheKey({c.url, c.sourceUrl, c.type, frame, c.method, c.app}), c.key);
  }
}

TEST(EngineTest, MatchRequestCachesByKey) {
  const IEnginePtr engine = EngineOf("||ads.example^\n");
  const TMatchQuery request{
      "https://ads.example/a.js", "https://page.example/", Script, nullptr, GET, "app"};
  const IMatchingResultPtr first = engine->MatchRequest(request);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->GetBasicResult(), nullptr);
  EXPECT_EQ(engine->MatchRequest(request), first);

  // Each of these differs in one part of the key, so none is answered from the cache.
  const INetworkRulePtr frameA =
      std::make_shared<const TNetworkRule>("@@||page.example^$document", 1, 40);
  // Same text and index as frameA but another list: the keys end in 1:40 and 2:40, so the list id
  // alone keeps them apart.
  const INetworkRulePtr frameB =
      std::make_shared<const TNetworkRule>("@@||page.example^$document", 2, 40);
  const TMatchQuery upper{
      "https://ads.example/A.js", "https://page.example/", Script, nullptr, GET, "app"};
  const TMatchQuery otherApp{
      "https://ads.example/a.js", "https://page.example/", Script, nullptr, GET, "other"};
  const TMatchQuery noMethod{
      "https://ads.example/a.js", "https://page.example/", Script, nullptr, UNDEFINED, "app"};
  // Both results are kept in variables; otherwise one could be freed and its address reused by the
  // other, which would spoil the pointer comparison.
  const IMatchingResultPtr withFrameA = engine->MatchRequest(WithFrame(request, frameA));
  const IMatchingResultPtr withFrameB = engine->MatchRequest(WithFrame(request, frameB));
  for (const IMatchingResultPtr& other :
       {engine->MatchRequest(upper), engine->MatchRequest(otherApp), engine->MatchRequest(noMethod),
        withFrameA, withFrameB}) {
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
  }
  EXPECT_NE(withFrameA, withFrameB);
  EXPECT_EQ(engine->MatchRequest(WithFrame(request, frameB)), withFrameB);

  engine->ClearCache();
  const IMatchingResultPtr again = engine->MatchRequest(request);
  // The old result is still held by "first", so a new one cannot have been given its address.
  EXPECT_NE(again, first);
  EXPECT_EQ(engine->MatchRequest(request), again);
}

TEST(EngineTest, MatchRequestAnswersAResultWhenNothingMatches) {
  const IEnginePtr engine = EngineOf("||ads.example^\n");
  const TMatchQuery request{"https://clean.example/", "", Document, nullptr, GET, ""};
  const IMatchingResultPtr result = engine->MatchRequest(request);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetBasicResult(), nullptr);
  EXPECT_EQ(engine->MatchRequest(request), result);  // cached like any other
}

// With no rule matching, the frame rule alone still makes the result.
TEST(EngineTest, MatchRequestKeepsTheFrameRuleWhenNothingElseMatches) {
  const IEnginePtr engine = EngineOf("||ads.example^\n");
  // Made by hand and not part of the engine's storage: the engine has to take the rule from the
  // query and give back that very object.
  const INetworkRulePtr frame =
      std::make_shared<const TNetworkRule>("@@||page.example^$document", 1, 7);
  const TMatchQuery plain{
      "https://clean.example/", "https://page.example/", Script, nullptr, GET, ""};
  EXPECT_EQ(engine->MatchRequest(plain)->GetBasicResult(), nullptr);
  EXPECT_EQ(engine->MatchRequest(WithFrame(plain, frame))->GetBasicResult(), frame);
  // Asked again after the query with the frame: if the key left the frame rule out, the cache
  // would answer with the allowlist rule here.
  EXPECT_EQ(engine->MatchRequest(plain)->GetBasicResult(), nullptr);
}

// A caller keeps its result however many requests evict it from the cache; the next match of
// its key makes a new one with the same answer.
TEST(EngineTest, ResultsOutliveTheirEviction) {
  const IRuleStoragePtr storage = StorageOf({"||ads.example^$domain=page.example\n"});
  const IEnginePtr engine = CreateEngine(storage);
  const TMatchQuery request{
      "https://ads.example/a.js", "https://page.example/", Script, nullptr, GET, ""};
  const IMatchingResultPtr held = engine->MatchRequest(request);
  // Each URL is a new key, and 600 of them push the first one out. The number has to stay above
  // what the cache holds, or the check for a new result below fails.
  for (int i = 0; i < 600; ++i) {
    const std::string url = "https://ads.example/" + std::to_string(i);
    ASSERT_NE(engine->MatchRequest({url, "https://page.example/", Script, nullptr, GET, ""}),
              nullptr);
  }
  ASSERT_NE(held->GetBasicResult(), nullptr);
  EXPECT_EQ(TextOf(*storage, *held->GetBasicResult()), "||ads.example^$domain=page.example");
  const IMatchingResultPtr again = engine->MatchRequest(request);
  EXPECT_NE(again, held);
  // The result is new but the rule is the same object, so evicting a result does not make the
  // engine build the rule again.
  EXPECT_EQ(again->GetBasicResult(), held->GetBasicResult());
}

TEST(EngineTest, MatchHostBracketsIPv6AndAddsThePort) {
  struct Case {
    std::string rule;
    std::string host;
    std::uint16_t port;
    bool matches;
  };
  // The host is given without brackets and the port apart: "::1" with 443 meets the rule
  // "[::1]:443". A rule without a port matches whatever the port is.
  const std::vector<Case> cases = {
      {"[::1]$network", "::1", 443, true},
      {"[::1]:443$network", "::1", 443, true},
      {"[::1]:80$network", "::1", 443, false},
      {"example.org$network", "example.org", 8080, true},
      {"example.org:8080$network", "example.org", 8080, true},
      {"example.org:8080$network", "example.org", 443, false},
      {"||example.org^", "example.org", 443, false},  // not a $network rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule + " " + c.host);
    // The engine is a temporary that is gone after this statement, so the result is read without
    // it. The blocking rule in the last case fits the host and still gives null.
    const IMatchingResultPtr result = EngineOf(c.rule + "\n")->MatchHost(c.host, c.port, "");
    EXPECT_EQ(result != nullptr, c.matches);
    if (result) {
      EXPECT_NE(result->GetBasicResult(), nullptr);
    }
  }
}

// A host reaches every kind of rule in one spelling, however the client wrote it.
TEST(EngineTest, EverySpellingOfAHostMeetsTheSameRules) {
  const IEnginePtr engine = EngineOf(
      "||blocked.test^\n||good.test^*/ads/\n||xn--bcher-kva.test^\n||ads.test^$domain=page.test\n"
      "@@||allowed.test^$document\npage.test##.specific\nnamed.test$network\n");
  struct Case {
    std::string url;
    std::string source;
    bool blocked;
  };
  const std::vector<Case> cases = {
      {"http://blocked.test:8080/ad.js", "", true},
      {"http://blocked.test.:8080/ad.js", "", true},
      {"http://BLOCKED.Test./ad.js", "", true},
      {"https://x.blocked.test./ad.js", "", true},
      {"http://good.test.:8080/ads/x.js", "", true},
      {"http://GOOD.TEST:8080/ads/x.js", "", true},
      {"http://good.test./x.js", "", false},
      {"http://xn--bcher-kva.test/x.js", "", true},
      {"http://BÜCHER.test./x.js", "", true},
      {"http://ads.test/x.js", "http://Page.Test./", true},
      {"http://ads.test/x.js", "http://other.test./", false},
      {"http://blocked.test../ad.js", "", false},  // one dot only: DNS reads no empty label
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " from " + c.source);
    const IMatchingResultPtr result =
        engine->MatchRequest({c.url, c.source, Script, nullptr, GET, ""});
    const INetworkRulePtr rule = result ? result->GetBasicResult() : nullptr;
    // An allowlist rule is a basic result too, so "blocked" needs a rule that is not one.
    EXPECT_EQ(rule != nullptr && !rule->IsAllowlist(), c.blocked);
  }
  for (const std::string url : {"http://allowed.test./", "http://ALLOWED.test/"}) {
    SCOPED_TRACE(url);
    EXPECT_NE(engine->MatchFrame(url, ""), nullptr);
  }
  for (const std::string url : {"http://page.test./", "http://PAGE.test:8080/"}) {
    SCOPED_TRACE(url);
    const TRequest page(url, "", Document, "", GET);
    // The only cosmetic rule loaded is the one for page.test, so a size of 1 shows that the host
    // was recognised.
    EXPECT_EQ(engine->GetCosmeticResult(page, kAllCosmeticOptions)
                  ->GetElementHiding()
                  .GetSpecific()
                  .size(),
              1U);
  }
  for (const std::string host : {"named.test", "named.test.", "NAMED.Test."}) {
    SCOPED_TRACE(host);
    EXPECT_NE(engine->MatchHost(host, 443, ""), nullptr);
  }
}

TEST(EngineTest, MatchFrameTakesTheUrlBlockAllowlistRule) {
  struct Case {
    const char* name;
    std::string rules;
    std::optional<std::string> frame;
  };
  // The page is the same throughout and only the rules change. Equal priority is settled by order
  // in the list, and a $badfilter copy takes out the rule it repeats.
  const std::vector<Case> cases = {
      {"blocking and $elemhide rules are no frame rule",
       "||page.example^\n@@||page.example^$elemhide\n", std::nullopt},
      {"$document", "||page.example^\n@@||page.example^$elemhide\n@@||page.example^$document\n",
       "@@||page.example^$document"},
      {"of equal priority the first",
       "@@||page.example^$document\n@@|https://page.example/$document\n",
       "@@||page.example^$document"},
      {"$badfilter cancels", "@@||page.example^$document\n@@||page.example^$document,badfilter\n",
       std::nullopt},
      {"another page", "@@||other.example^$document\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IRuleStoragePtr storage = StorageOf({c.rules});
    const IEnginePtr engine = CreateEngine(storage);
    const INetworkRulePtr frame = engine->MatchFrame("https://page.example/path", "");
    // A null frame becomes nullopt, so one comparison catches both a missing rule and a wrong one.
    EXPECT_EQ(frame ? std::optional(TextOf(*storage, *frame)) : std::nullopt, c.frame);
  }
}

TEST(EngineTest, LoadLaterFillsTheSameEngine) {
  const std::vector<std::string> lists = {"||ads.example^\n##.banner\nexample.org$network\n",
                                          "a.example##.ad\n#@#.banner\n@@||ads.example^$image\n"};
  const IEnginePtr built = CreateEngine(StorageOf(lists));
  const IEnginePtr later = CreateEngine(StorageOf(lists), true);
  EXPECT_EQ(built->GetRulesCount(), 6);
  EXPECT_EQ(later->GetRulesCount(), 0);
  // One call loads all six rules: the 2 does not limit how many are loaded in the end.
  later->LoadRulesChunked(2);
  EXPECT_EQ(later->GetRulesCount(), 6);

  const TRequest page("https://a.example/", "", Document, "", GET);
  const TMatchQuery ad{"https://ads.example/x.js", "https://a.example/", Script, nullptr, GET, ""};
  for (const IEnginePtr& engine : {built, later}) {
    const ICosmeticResultPtr cosmetic = engine->GetCosmeticResult(page, kAllCosmeticOptions);
    // "##.banner" from the first list is cancelled by "#@#.banner" from the second, so exceptions
    // reach across lists. That leaves "a.example##.ad" as the one specific rule.
    EXPECT_TRUE(cosmetic->GetElementHiding().GetGeneric().empty());
    EXPECT_EQ(cosmetic->GetElementHiding().GetSpecific().size(), 1U);
    const INetworkRulePtr basic = engine->MatchRequest(ad)->GetBasicResult();
    ASSERT_NE(basic, nullptr);
    // The exception in the second list is for images, and this request is a script.
    EXPECT_FALSE(basic->IsAllowlist());
    EXPECT_NE(engine->MatchHost("example.org", 443, ""), nullptr);
  }
}

// More keys than the cache holds, from many threads: every answer is right.
TEST(EngineTest, ManyThreadsMatchThroughTheCache) {
  const IEnginePtr engine = EngineOf("||ads.example^\n@@||ads.example/ok/\n");
  std::atomic<int> wrong = 0;
  {
    // A jthread joins when it is destroyed, so the threads are done at the end of this block and
    // "wrong" is final when it is checked.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 300; ++i) {
          // Within a thread, i, i + 100 and i + 200 give the same number but different remainders
          // by 3, so each number is asked for once with "ok/" and twice without. Threads 0 to 6
          // cover all 700 numbers, which makes 1400 different URLs; thread 7 repeats the numbers
          // of thread 0, so threads share keys as well.
          const bool allowed = (i + t) % 3 == 0;
          const std::string url = std::string("https://ads.example/") + (allowed ? "ok/" : "") +
                                  std::to_string((i * 7 + t) % 700);
          const TMatchQuery request{url, "", Script, nullptr, GET, ""};
          const INetworkRulePtr basic = engine->MatchRequest(request)->GetBasicResult();
          // A missing rule counts as wrong too. The threads only count; the check itself is made
          // after they have ended.
          if (!basic || basic->IsAllowlist() != allowed) ++wrong;
        }
      });
    }
  }
  EXPECT_EQ(wrong, 0);
}

// An engine filled by LoadRules lays its tables out on the first lookups; many threads making
// them at once all get the answers one thread alone gets.
TEST(EngineTest, FirstLookupsFromManyThreadsLayTheTablesOutOnce) {
  const IRuleStoragePtr storage =
      StorageOf({"||ads.example^\n||cdn.example/ad^$domain=page.example\n##.banner\n##.promo\n"
                 "~page.example##.off-page\npage.example#@#.promo\npage.example##.specific\n"
                 "b.*##.wild\n"});
  // Makes a new engine on each call and asks it nothing, so the first lookup is left to the
  // caller.
  const auto load = [&storage] {
    IEnginePtr engine = CreateEngine(storage, true);
    engine->LoadRules();
    return engine;
  };
  const TMatchQuery request{
      "https://cdn.example/ad/x.js", "https://page.example/", Script, nullptr, GET, ""};
  const TRequest page("https://page.example/", "page.example", Document, "", UNDEFINED);
  // Joins the basic match and the cosmetic rules into one string in the order given, so a single
  // comparison covers both lookups and also notices a changed order.
  const auto answer = [&](IEngine& engine) {
    const INetworkRulePtr basic = engine.MatchRequest(request)->GetBasicResult();
    std::string text = basic ? TextOf(*storage, *basic) : "-";
    const ICosmeticResultPtr cosmetic = engine.GetCosmeticResult(page, kAllCosmeticOptions);
    for (const ICosmeticRulePtr& rule : cosmetic->GetElementHiding().GetGeneric()) {
      text += " " + TextOf(*storage, *rule);
    }
    for (const ICosmeticRulePtr& rule : cosmetic->GetElementHiding().GetSpecific()) {
      text += " " + TextOf(*storage, *rule);
    }
    return text;
  };
  const std::string expected = answer(*load());
  // The answer of one thread is checked against a literal first, or the threads might all agree
  // with a wrong one. "##.promo" is missing because the page has an exception for it,
  // "##.off-page" because that rule excludes this host.
  EXPECT_EQ(expected, "||cdn.example/ad^$domain=page.example ##.banner page.example##.specific");
  // An engine has its first lookup only once, so each round loads a new one.
  for (int round = 0; round < 5; ++round) {
    const IEnginePtr engine = load();
    std::atomic<int> wrong = 0;
    // The count has to equal the number of threads started: with fewer arrivals they would wait
    // forever. It is declared outside the block of the threads so that it outlives them.
    std::latch start(8);
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
          start.arrive_and_wait();
          if (answer(*engine) != expected) ++wrong;
        });
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace veq
