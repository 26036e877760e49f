/*
 * Feeds filter text to a network engine and checks which rules answer a request or a host name, in
 * what order, and which one decides. The text becomes a one-list storage and then an engine, and
 * matched rules are turned back into their source lines, so expectations read like the filters
 * themselves. The last test shares one engine between threads without a lock, so lookups have to
 * bear running at the same time.
 */
#include "engine/network_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace veq {
namespace {

using enum TRequestType;
using enum THTTPMethod;

// The one flag sets both of the list's last two restrictions, so a test compares a fully trusted
// list with a fully restricted one.
INetworkEnginePtr NetworkEngineOf(const std::string& text, bool untrusted = false) {
  auto storage = std::make_shared<TRuleStorage>(std::vector<IRuleListPtr>{
      std::make_shared<const TStringRuleList>(1, text, false, untrusted, untrusted)});
  return BuildNetworkEngine(storage);
}

std::vector<std::string> RuleTexts(const TNetworkRules& rules) {
  std::vector<std::string> texts;
  for (const INetworkRulePtr& rule : rules) texts.push_back(rule->GetText());
  return texts;
}

// Answers are grouped by lookup table, not by line order: hostname, trie, domains, sequential
// scan. So the first line of the text comes out fourth, and the exception comes second although it
// decides the result.
TEST(NetworkEngineTest, MatchAllConcatenatesTablesInOrder) {
  const INetworkEnginePtr engine = NetworkEngineOf(
      "ad$domain=page.example\n"  // domains
      "/ads/banner\n"             // trie
      "ws:*\n"                    // sequential scan
      "|https:$script\n"          // sequential scan
      "||ads.example^\n"          // hostname
      "@@||ads.example^$script\n"
      "! comment\n");
  EXPECT_EQ(engine->GetRulesCount(), 6);
  const TRequest request("https://ads.example/ads/banner.js", "https://page.example/", Script, "",
                         GET);
  EXPECT_EQ(RuleTexts(engine->MatchAll(request)),
            (std::vector<std::string>{"||ads.example^", "@@||ads.example^$script", "/ads/banner",
                                      "ad$domain=page.example", "|https:$script"}));
  const IMatchingResultPtr result = engine->Match(request);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetBasicResult()->GetText(), "@@||ads.example^$script");
}

// A $network rule answers MatchHost and stays out of MatchAll, even for its own host. The second
// rule has the word network inside a domain value, which must not turn it into such a rule.
TEST(NetworkEngineTest, NetworkRulesMatchHostsOnly) {
  const INetworkEnginePtr engine =
      NetworkEngineOf("||example.org^$network\n||ads.example^$domain=network.example\n");
  EXPECT_EQ(engine->GetRulesCount(), 2);
  const TRequest request("https://example.org/", "", Document, "", GET);
  EXPECT_TRUE(engine->MatchAll(request).empty());
  EXPECT_EQ(RuleTexts(engine->MatchHost("example.org", "example.org:443", "")),
            std::vector<std::string>{"||example.org^$network"});
  const TRequest ads("https://ads.example/", "https://network.example/", Script, "", GET);
  EXPECT_EQ(RuleTexts(engine->MatchAll(ads)),
            std::vector<std::string>{"||ads.example^$domain=network.example"});
}

TEST(NetworkEngineTest, EmptyEngineMatchesNothing) {
  for (const std::string text : {"", "! only a comment\n", "\n\n"}) {
    const INetworkEnginePtr engine = NetworkEngineOf(text);
    const TRequest request("https://ads.example/", "", Script, "", GET);
    EXPECT_EQ(engine->Match(request), nullptr);
    EXPECT_TRUE(engine->MatchAll(request).empty());
    EXPECT_TRUE(engine->MatchHost("ads.example", "ads.example:443", "").empty());
    EXPECT_EQ(engine->GetRulesCount(), 0);
  }
}

TEST(NetworkEngineTest, UntrustedListLosesAdvancedRules) {
  const std::string text = "||ads.example^$redirect=noopjs\n/banner.$redirect=noopjs\n";
  const TRequest request("https://ads.example/banner.js?x=1", "", Script, "", GET);
  EXPECT_EQ(NetworkEngineOf(text)->MatchAll(request).size(), 2U);
  EXPECT_TRUE(NetworkEngineOf(text, true)->MatchAll(request).empty());
}

// Threads start together: the first lookups fill the rule slots, lay the trie out and drop the
// dead indexes from the shared buckets while the others read them.
TEST(NetworkEngineTest, ManyThreadsMatchWhileDeadIndexesAreDropped) {
  std::string text;
  // Two of the three lines have an unknown option and cannot become rules. The middle one is valid
  // but wants a domain such as page7.example, which page.example does not match. Only the three
  // lines added after the loop may answer.
  for (int i = 0; i < 50; ++i) {
    text += "||ads.example^$unknownoption" + std::to_string(i) + "\n";
    text += "||ads.example^$script,domain=page" + std::to_string(i) + ".example|~x.example\n";
    text += "ad$domain=page.example|q" + std::to_string(i) + ".example,unknownoption\n";
  }
  text += "||ads.example^\n/ad.js$script\nad$domain=page.example\n";
  const INetworkEnginePtr engine = NetworkEngineOf(text);
  const TRequest request("https://ads.example/ad.js", "https://page.example/", Script, "", GET);
  const std::vector<std::string> expected = {"||ads.example^", "/ad.js$script",
                                             "ad$domain=page.example"};
  std::atomic<int> wrong = 0;
  std::latch start(8);
  {
    // The jthread destructors join at the end of this block, so the counter is final when it is
    // read below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 50; ++i) {
          if (RuleTexts(engine->MatchAll(request)) != expected) ++wrong;
        }
      });
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace veq
