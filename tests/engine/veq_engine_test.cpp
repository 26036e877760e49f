/*
 * Drives TVEQEngine through its rebuild cycle and its matching calls, with a test builder and a
 * fake engine in place of the real ones. Reload starts a build on a background thread, which loads
 * the filter files and the extra list into a storage and passes it to TestBuilder; the resulting
 * FakeEngine is then installed and OnEngineReloaded fires. A reload asked for during a build is
 * remembered, and the latest one wins. Tests that depend on this overlap call Hold, Reload and
 * WaitForStarted in that order, then Release. Successful builds are awaited through the event;
 * failed ones fire none and are awaited through Settle or AwaitBuild.
 */
#include "engine/veq_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cosmetic/cosmetic_result.h"
#include "engine/storage/rule_list.h"
#include "engine/storage/rule_storage.h"
#include "foundation/exceptions.h"
#include "rules/matching_result.h"
#include "rules/network_rule.h"
#include "rules/url/request.h"
#include "tests/support/file_io.h"
#include "tests/support/recording_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/threads.h"

namespace veq {
namespace {

using namespace std::chrono_literals;

// What an engine was asked, as plain values.
struct AskedRequest {
  std::string url;
  std::string sourceUrl;
  TRequestType type = TRequestType::NotSet;
  std::string app;
  THTTPMethod method = THTTPMethod::UNDEFINED;

  // The texts are copied into strings of their own, so the record stays valid after the request
  // has gone.
  static AskedRequest Of(const IRequest& request) {
    return {std::string(request.GetUrl()), std::string(request.GetSourceUrl()),
            request.GetRequestType(), std::string(request.GetAppName()), request.GetMethod()};
  }
  static AskedRequest Of(const TMatchQuery& query) {
    return {query.Url, query.Referrer, query.RequestType, query.App, query.Method};
  }
};

// Answers every question with fixed results and remembers the last question of each kind.
class FakeEngine final : public IEngine {
 public:
  explicit FakeEngine(int rulesCount) : rulesCount_(rulesCount) {}

  // The default answers are not null, so a null seen by a test was decided by TVEQEngine and did
  // not come from here. These three fields are read without the lock and must be set before the
  // engine is in use, which TestBuilder::configure allows.
  IMatchingResultPtr result = std::make_shared<TMatchingResult>(TNetworkRules{}, nullptr);
  INetworkRulePtr frameRule = std::make_shared<TNetworkRule>("@@||page.example^$document", 1, 0);
  bool raises = false;

  void LoadRules() override {}
  void LoadRulesChunked(int) override {}
  IMatchingResultPtr MatchRequest(const TMatchQuery& query) override {
    // The question is counted before the lock is taken; when `raises` is set the call ends here
    // and the remembered question stays unchanged.
    Asked();
    std::lock_guard lock(lock_);
    lastRequest_ = AskedRequest::Of(query);
    lastFrameRule_ = query.FrameRule;
    return result;
  }
  IMatchingResultPtr MatchHost(std::string_view host, std::uint16_t port,
                               std::string_view app) const override {
    Asked();
    std::lock_guard lock(lock_);
    // One text holds all three arguments, such as "a.example:8080 app".
    lastHost_ = std::string(host) + ":" + std::to_string(port) + " " + std::string(app);
    return result;
  }
  INetworkRulePtr MatchFrame(std::string_view, std::string_view) const override {
    Asked();
    return frameRule;
  }
  ICosmeticResultPtr GetCosmeticResult(const IRequest& request,
                                       TCosmeticOptions options) const override {
    Asked();
    std::lock_guard lock(lock_);
    lastCosmetic_ = AskedRequest::Of(request);
    lastOptions_ = options;
    return std::make_shared<TCosmeticResult>();
  }
  int GetRulesCount() const override {
    // Asking for the number of rules counts as a call too, which matters to the tests that compare
    // Calls().
    Asked();
    return rulesCount_;
  }
  void ClearCache() override {}

  int Calls() const { return calls_.load(); }
  AskedRequest LastRequest() const {
    std::lock_guard lock(lock_);
    return lastRequest_;
  }
  INetworkRulePtr LastFrameRule() const {
    std::lock_guard lock(lock_);
    return lastFrameRule_;
  }
  AskedRequest LastCosmetic() const {
    std::lock_guard lock(lock_);
    return lastCosmetic_;
  }
  TCosmeticOptions LastOptions() const {
    std::lock_guard lock(lock_);
    return lastOptions_;
  }
  std::string LastHost() const {
    std::lock_guard lock(lock_);
    return lastHost_;
  }

 private:
  // The count goes up before the exception, so calls that fail are still seen by Calls().
  void Asked() const {
    ++calls_;
    if (raises) throw std::runtime_error("engine broke");
  }

  int rulesCount_;
  mutable std::atomic<int> calls_{0};
  // Guards the remembered questions, since the const methods also write them and several threads
  // may ask at once.
  mutable std::mutex lock_;
  AskedRequest lastRequest_;
  INetworkRulePtr lastFrameRule_;
  mutable AskedRequest lastCosmetic_;
  mutable TCosmeticOptions lastOptions_ = 0;
  mutable std::string lastHost_;
};

// Stands in for the engine build: records the rules of every build's storage as
// "<list id>:<rule text>" ("<list id>:refused" for a rule the storage refuses), waits while the
// test holds it, then answers a FakeEngine with one rule per line, or raises for the builds the
// test marked.
class TestBuilder {
 public:
  using Rules = std::vector<std::string>;

  // Runs on the build thread before the engine is handed over, and with lock_ held: it must not
  // call back into this builder, whose methods take the same lock. Set it before the Reload it is
  // meant for.
  std::function<void(FakeEngine&)> configure;

  TVEQEngine::TEngineBuilder Builder() {
    // The function keeps a pointer to this builder, so the builder must outlive every engine
    // component that uses it.
    return [this](const IRuleStoragePtr& storage) { return Build(storage); };
  }

  // Stops builds at the wait in Build, after their rules are recorded. It has no effect on a build
  // that is already past that point.
  void Hold() {
    std::lock_guard lock(lock_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(lock_);
    held_ = false;
    changed_.notify_all();
  }
  // The build with this number (from 1) raises.
  void FailBuild(int number) {
    std::lock_guard lock(lock_);
    // Numbers count the builds that reach this builder. A build that fails earlier, while its
    // lists are being loaded, takes no number.
    failing_.push_back(number);
  }
  void WaitForStarted(std::size_t count) {
    std::unique_lock lock(lock_);
    // A fatal check in a helper ends the helper, not the test that called it. The time limit turns
    // a build that never starts into a failure instead of a hang.
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return builds_.size() >= count; }));
  }
  std::vector<Rules> Builds() const {
    std::lock_guard lock(lock_);
    return builds_;
  }
  std::shared_ptr<FakeEngine> LastEngine() const {
    std::lock_guard lock(lock_);
    // Null until a build has succeeded; a failed build leaves the engine of the one before.
    return last_;
  }

 private:
  IEnginePtr Build(const IRuleStoragePtr& storage) {
    Rules rules;
    // Both kinds of rule are scanned, so the record has the whole content in storage order.
    const IRuleStorageScannerPtr scanner = storage->CreateScanner(stNetworkRules | stCosmeticRules);
    while (scanner->Scan()) {
      const IIndexedStorageRulePartsPtr parts = scanner->GetRuleParts();
      // Null means that the storage refused the rule. It is recorded as "refused" rather than left
      // out, so a test can tell it from a rule the scanner never returned.
      const IRulePtr rule = storage->RetrieveRule(parts->GetStorageIndex(), false);
      const int listId = parts->GetFilterListId();
      rules.push_back(std::to_string(listId) + ":" +
                      (rule ? storage->RetrieveRuleText(listId, rule->GetRuleIndex()).value_or("")
                            : "refused"));
    }
    std::unique_lock lock(lock_);
    // Recorded before the wait, because WaitForStarted has to see a build that is being held.
    builds_.push_back(rules);
    // The number is taken while the lock is still held, since waiting below releases it.
    const int number = static_cast<int>(builds_.size());
    changed_.notify_all();
    // Waiting gives up the lock, so the test can still call Builds, FailBuild and Release while
    // the build stands here.
    changed_.wait(lock, [&] { return !held_; });
    // Looked up after the wait, so a build can be marked as failing even while it is held.
    if (std::find(failing_.begin(), failing_.end(), number) != failing_.end()) {
      throw VeqRulesException("build " + std::to_string(number) + " broke");
    }
    // GetRulesCount then tells the builds apart: a list of two lines gives an engine that answers
    // 2. Refused rules are counted as well.
    auto engine = std::make_shared<FakeEngine>(static_cast<int>(rules.size()));
    if (configure) configure(*engine);
    last_ = engine;
    return engine;
  }

  mutable std::mutex lock_;
  // Signals both a started build and a release. The test thread and a build thread can each be
  // waiting on it, hence notify_all.
  std::condition_variable changed_;
  bool held_ = false;
  std::vector<int> failing_;
  std::vector<Rules> builds_;
  std::shared_ptr<FakeEngine> last_;
};

TMatchQuery Query(std::string url) {
  TMatchQuery query;
  query.Url = std::move(url);
  return query;
}

IRuleListPtr ExtraList(int id, std::string text) {
  return std::make_shared<const TStringRuleList>(id, std::move(text), false, false, false);
}

class VEQEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.SetLog(log_);
    // The event comes from the build thread, so the counter is changed under the lock and the
    // waiting test is woken.
    engine_.OnEngineReloaded = [this](TVEQEngine&) {
      std::lock_guard lock(lock_);
      ++reloads_;
      reloaded_.notify_all();
    };
  }
  // A test that fails while a build is held must not leave the destructor waiting for it.
  void TearDown() override { builder_.Release(); }

  void WaitForReloads(int count) {
    std::unique_lock lock(lock_);
    // The count is a total since the start of the test and is never reset, so callers pass the sum
    // and not the number of further reloads.
    ASSERT_TRUE(reloaded_.wait_for(lock, 10s, [&] { return reloads_ >= count; }));
  }
  int Reloads() {
    std::lock_guard lock(lock_);
    return reloads_;
  }
  // Waits for the running build to end (a remembered one is dropped) and allows builds again.
  void Settle() {
    // The event fires before the build has quite ended. A Reload made in that gap would be
    // remembered instead of starting at once, so tests wait for the real end here.
    engine_.Shutdown(10000);
    // Without this every later Reload would be ignored.
    engine_.Start();
  }
  // One build of `extra` alone, installed.
  void BuildWith(IRuleListPtr extra) {
    // Read before the Reload, because a short build may have fired its event by the time the call
    // returns. This helper suits only builds that succeed, as a failed one fires no event.
    const int before = Reloads();
    engine_.Reload(std::move(extra));
    WaitForReloads(before + 1);
    Settle();
  }
  std::string WriteList(const std::string& name, const std::string& text) {
    test::WriteFile(dir_.Path() + name, text);
    return dir_.Path() + name;
  }

  test::TempDir dir_;
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
  TestBuilder builder_;
  std::mutex lock_;
  std::condition_variable reloaded_;
  int reloads_ = 0;
  // Declared last so that it is destroyed first. Its destructor waits for a running build, and
  // that build still uses the builder, the lock, the counter and the log above.
  TVEQEngine engine_{builder_.Builder()};
};

using Rules = TestBuilder::Rules;

TEST_F(VEQEngineTest, ReloadsDuringABuildFoldIntoOneWithTheLastList) {
  // Holding the first build makes sure that the next three requests arrive while it runs;
  // otherwise they could start builds of their own.
  builder_.Hold();
  engine_.Reload(ExtraList(100, "||a.example^"));
  builder_.WaitForStarted(1);
  engine_.Reload(ExtraList(101, "||b.example^"));
  engine_.Reload(nullptr);
  engine_.Reload(ExtraList(103, "||d.example^"));
  builder_.Release();
  WaitForReloads(2);
  Settle();

  // Lists 101 and null were each replaced by the request after them, so the second build sees 103
  // alone.
  EXPECT_EQ(builder_.Builds(), (std::vector<Rules>{{"100:||a.example^"}, {"103:||d.example^"}}));
  EXPECT_EQ(Reloads(), 2);
  EXPECT_EQ(engine_.GetRulesCount(), 1);
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(VEQEngineTest, ReloadWhileStoppedDoesNothing) {
  engine_.Shutdown(50);
  engine_.Reload(ExtraList(100, "||a.example^"));
  // Waits for a build that should not exist, so the empty record below is not just a check made
  // too early.
  engine_.Shutdown(10000);
  EXPECT_TRUE(builder_.Builds().empty());
  EXPECT_EQ(engine_.LastReload(), 0);

  engine_.Start();
  BuildWith(ExtraList(100, "||a.example^"));
  EXPECT_EQ(builder_.Builds().size(), 1U);
  EXPECT_GT(engine_.LastReload(), 0);
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(VEQEngineTest, ShutdownWaitsForTheRunningBuildUpToItsTimeout) {
  // With no build running there is nothing to wait for, and no warning may be logged.
  engine_.Shutdown(50);
  EXPECT_TRUE(log_->Lines().empty());
  engine_.Start();

  builder_.Hold();
  engine_.Reload(ExtraList(100, "||a.example^\n||b.example^"));
  builder_.WaitForStarted(1);
  engine_.Reload(ExtraList(101, "||c.example^"));  // remembered, then dropped by Shutdown
  // The build is held, so the 50 ms must run out; the call then returns and leaves the build
  // thread running.
  engine_.Shutdown(50);
  EXPECT_EQ(log_->Lines(),
            (std::vector<std::string>{
                "[Engine] Shutdown timed out after 50 ms with a build still running."}));

  // The build that outlived the time-out still installs its engine, silently.
  builder_.Release();
  engine_.Shutdown(10000);
  // Two rules come from list 100. List 101 has one, so the count also shows that the remembered
  // build was never made.
  EXPECT_EQ(engine_.GetRulesCount(), 2);
  // The component was stopped when the build finished, so the event is withheld.
  EXPECT_EQ(Reloads(), 0);
  EXPECT_EQ(builder_.Builds().size(), 1U);
  EXPECT_EQ(log_->Lines().size(), 1U);
}

// A build thread that outlived the stop would still run this library's code after the service
// unloads it: the stop joins every build, the remembered one included.
TEST_F(VEQEngineTest, ShutdownEndsEveryBuildThread) {
  // Taken before the first build, so that it can be compared with the count after the stop.
  const std::size_t before = test::ThreadCount();
  IRuleListPtr first = ExtraList(100, "||a.example^");
  IRuleListPtr remembered = ExtraList(101, "||b.example^");
  // Weak pointers do not keep the lists alive: they expire once the builds have let go of them.
  // The test moves its own pointers into Reload for the same reason, and TestBuilder keeps only
  // texts.
  const std::weak_ptr<const IRuleList> firstLeft = first;
  const std::weak_ptr<const IRuleList> rememberedLeft = remembered;
  builder_.Hold();
  engine_.Reload(std::move(first));
  builder_.WaitForStarted(1);
  engine_.Reload(std::move(remembered));
  builder_.Release();
  // Both builds must have fired before the stop, since Shutdown would drop a remembered build that
  // has not started.
  WaitForReloads(2);
  engine_.Shutdown(10000);

  EXPECT_TRUE(firstLeft.expired());
  EXPECT_TRUE(rememberedLeft.expired());
  EXPECT_EQ(test::ThreadCount(), before) << test::ThreadNameList();
  EXPECT_EQ(builder_.Builds().size(), 2U);
}

TEST_F(VEQEngineTest, ListThatCannotBeLoadedIsLeftOut) {
  // Filter 2 has no file and adds no rules and no log line. The filter with kMaxListId is refused
  // for its identifier and logged, and the build goes on with the others. The extra list comes
  // last.
  engine_.SetFilters({{1, WriteList("1.txt", "||a.example^\n"), true},
                      {2, dir_.Path() + "missing.txt", true},
                      {kMaxListId, WriteList("big.txt", "||big.example^\n"), true},
                      {3, WriteList("3.txt", "||c.example^\n"), true}});
  BuildWith(ExtraList(500, "||user.example^"));

  EXPECT_EQ(builder_.Builds(),
            (std::vector<Rules>{{"1:||a.example^", "3:||c.example^", "500:||user.example^"}}));
  EXPECT_EQ(
      log_->Lines(),
      (std::vector<std::string>{"Engine creation: failed to load filter 1000000 (" + dir_.Path() +
                                "big.txt): Invalid list identifier, it must be less than "
                                "1000000"}));
}

// What the engine in place was built from, as (id, text) pairs.
std::vector<std::pair<int, std::string>> Loaded(const TVEQEngine& engine) {
  std::vector<std::pair<int, std::string>> lists;
  // Each entry is expected to carry a text, an empty one for a missing file, so the pointer is
  // followed directly.
  for (const TLoadedList& list : engine.LoadedLists())
    lists.emplace_back(list.FilterId, *list.Text);
  return lists;
}

TEST_F(VEQEngineTest, LoadedListsAreThoseOfTheEngineInPlace) {
  using Lists = std::vector<std::pair<int, std::string>>;
  EXPECT_TRUE(engine_.LoadedLists().empty()) << "before the first engine";
  const std::string first = WriteList("1.txt", "||a.example^\n");
  // A missing file reads as empty; a list that cannot be loaded is not there.
  engine_.SetFilters({{1, first, true},
                      {2, dir_.Path() + "missing.txt", true},
                      {kMaxListId, WriteList("big.txt", "||big.example^\n"), true},
                      {3, WriteList("3.txt", "||c.example^\n"), true}});
  BuildWith(ExtraList(500, "||user.example^"));
  // The extra list 500 is part of the engine but not of this result, which covers the filters
  // alone.
  EXPECT_EQ(Loaded(engine_), (Lists{{1, "||a.example^\n"}, {2, ""}, {3, "||c.example^\n"}}));

  // A new text on disk counts once a build has read it and its engine is in place.
  test::WriteFile(first, "||new.example^\n");
  builder_.Hold();
  engine_.Reload(nullptr);
  // The builder receives a filled storage, so by now the new text has been read. The old lists
  // must still be reported, because the new engine is not in place.
  builder_.WaitForStarted(2);
  EXPECT_EQ(Loaded(engine_), (Lists{{1, "||a.example^\n"}, {2, ""}, {3, "||c.example^\n"}}));
  builder_.Release();
  WaitForReloads(2);
  Settle();
  const Lists rebuilt = {{1, "||new.example^\n"}, {2, ""}, {3, "||c.example^\n"}};
  EXPECT_EQ(Loaded(engine_), rebuilt);

  // A failed build keeps the engine in place, and so its lists.
  builder_.FailBuild(3);
  engine_.SetFilters({{1, WriteList("other.txt", "||other.example^\n"), true}});
  engine_.Reload(nullptr);
  // A failed build fires no event, so WaitForReloads would time out; stopping waits for the end of
  // the build instead.
  Settle();
  EXPECT_EQ(Loaded(engine_), rebuilt);
}

TEST_F(VEQEngineTest, UntrustedListLosesScriptsAndAdvancedModifiers) {
  const std::string path = WriteList(
      "list.txt",
      "||a.example^\n||b.example^$redirect=noopjs\nexample.org#%#window.x=1;\nexample.org##.ad\n");
  // The same file is loaded twice, as trusted list 1 and as untrusted list 1000, so the
  // differences below come from the flag alone.
  engine_.SetFilters({{1, path, true}, {1000, path, false}});
  BuildWith(nullptr);

  // The untrusted copy loses two rules in different ways: the script rule is not returned by the
  // scanner at all, while the redirect rule is scanned and then refused by the storage.
  EXPECT_EQ(builder_.Builds(),
            (std::vector<Rules>{{"1:||a.example^", "1:||b.example^$redirect=noopjs",
                                 "1:example.org#%#window.x=1;", "1:example.org##.ad",
                                 "1000:||a.example^", "1000:refused", "1000:example.org##.ad"}}));
}

TEST_F(VEQEngineTest, FailedBuildWithoutEngineLeavesNone) {
  // Two filters with the same identifier make the whole build fail before the builder is called,
  // which is why Builds() stays empty. A single list that cannot be loaded would merely be left
  // out.
  engine_.SetFilters({{7, WriteList("a.txt", "||a.example^\n"), true},
                      {7, WriteList("b.txt", "||b.example^\n"), true}});
  engine_.Reload(nullptr);
  Settle();

  EXPECT_EQ(log_->Lines(), (std::vector<std::string>{
                               "Engine creation failed: VeqRulesException: Duplicate list ID: 7"}));
  EXPECT_TRUE(builder_.Builds().empty());
  EXPECT_EQ(engine_.GetRulesCount(), 0);
  EXPECT_EQ(engine_.MatchRequest(Query("https://a.example/")), nullptr);
  EXPECT_EQ(engine_.LastReload(), 0);
  EXPECT_EQ(Reloads(), 0);
}

TEST_F(VEQEngineTest, FailedBuildKeepsThePreviousEngine) {
  BuildWith(ExtraList(100, "||a.example^\n||b.example^"));
  // Kept to prove below that the question reaches this very engine after the failed build.
  const std::shared_ptr<FakeEngine> installed = builder_.LastEngine();

  engine_.SetFilters({{7, WriteList("a.txt", "||a.example^\n"), true},
                      {7, WriteList("b.txt", "||b.example^\n"), true}});
  engine_.Reload(nullptr);
  Settle();

  EXPECT_EQ(log_->Lines(), (std::vector<std::string>{
                               "Engine creation failed: VeqRulesException: Duplicate list ID: 7"}));
  EXPECT_EQ(engine_.GetRulesCount(), 2);
  EXPECT_NE(engine_.MatchRequest(Query("https://a.example/")), nullptr);
  EXPECT_EQ(installed->LastRequest().url, "https://a.example/");
  EXPECT_EQ(Reloads(), 1);
}

TEST_F(VEQEngineTest, FailedBuildStillStartsTheRememberedOne) {
  builder_.FailBuild(1);
  builder_.Hold();
  engine_.Reload(ExtraList(100, "||a.example^"));
  builder_.WaitForStarted(1);
  engine_.Reload(ExtraList(101, "||b.example^\n||c.example^"));
  builder_.Release();
  // Only the second build fires the event, so the total to wait for is 1 although two builds run.
  WaitForReloads(1);
  Settle();

  EXPECT_EQ(builder_.Builds().size(), 2U);
  EXPECT_EQ(log_->Lines(),
            (std::vector<std::string>{"Engine creation failed: VeqRulesException: build 1 broke"}));
  EXPECT_EQ(engine_.GetRulesCount(), 2);
  EXPECT_EQ(Reloads(), 1);
}

TEST_F(VEQEngineTest, FailingEventHandlerIsLoggedAndTheBuildStillEnds) {
  engine_.OnEngineReloaded = [this](TVEQEngine&) {
    std::lock_guard lock(lock_);
    ++reloads_;
    reloaded_.notify_all();
    // The counter is raised and the waiter woken before the exception, and the guard frees the
    // lock as it unwinds. The test can therefore still count this reload.
    if (reloads_ == 1) throw std::runtime_error("handler broke");
  };
  builder_.Hold();
  engine_.Reload(ExtraList(100, "||a.example^"));
  builder_.WaitForStarted(1);
  engine_.Reload(ExtraList(101, "||b.example^\n||c.example^"));
  builder_.Release();
  WaitForReloads(2);
  // The count of running builds went down: no time-out warning.
  engine_.Shutdown(10000);

  EXPECT_EQ(builder_.Builds().size(), 2U);
  EXPECT_EQ(engine_.GetRulesCount(), 2);
  // Only the first event raised. The second build ran and its engine is the one in place, so the
  // failure did not block the remembered request.
  EXPECT_EQ(log_->Lines(), (std::vector<std::string>{"Engine update failed: handler broke"}));
}

// A change is in force once the build that took it in has ended: the remembered build for a
// change asked for during a build, the failed one too (nothing better comes). A stop ends the
// wait at once.
TEST_F(VEQEngineTest, AwaitBuildWaitsForTheBuildThatTookTheChangeIn) {
  // Builds 1 and 2 are the overlapping pair; the third, made near the end, is the one that fails.
  builder_.FailBuild(3);
  builder_.Hold();
  engine_.Reload(ExtraList(100, "||a.example^"));
  builder_.WaitForStarted(1);
  // This number is what AwaitBuild takes. It must be read after the Reload whose change is to be
  // awaited.
  const std::uint64_t running = engine_.RequestedBuild();
  engine_.Reload(ExtraList(101, "||b.example^\n||c.example^"));
  const std::uint64_t remembered = engine_.RequestedBuild();
  EXPECT_GT(remembered, running);
  // The build is held, so this wait can end only by its time limit. The empty token never asks to
  // stop.
  EXPECT_FALSE(engine_.AwaitBuild(running, 50ms, {}));
  std::stop_source stop;
  stop.request_stop();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine_.AwaitBuild(remembered, 10s, stop.get_token()));
  // A wait that ignored the stop would last the full 10 s, so staying under 5 s tells the two
  // apart without needing exact timing.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);

  builder_.Release();
  // The remembered build starts only after the first has ended, so this one wait covers both.
  ASSERT_TRUE(engine_.AwaitBuild(remembered, 10s, {}));
  EXPECT_EQ(builder_.Builds().size(), 2U);
  EXPECT_EQ(engine_.GetRulesCount(), 2) << "the remembered build's engine is in place";

  engine_.Reload(ExtraList(102, "||d.example^"));
  // True means that the build has ended, not that it succeeded: here it fails and the previous
  // engine stays.
  EXPECT_TRUE(engine_.AwaitBuild(engine_.RequestedBuild(), 10s, {}));
  EXPECT_EQ(engine_.GetRulesCount(), 2) << "the failed build kept the engine";
  Settle();
}

TEST_F(VEQEngineTest, MarkReloadedSetsTheTimeStamp) {
  // 0 stands for no reload so far; MarkReloaded sets the time without any build.
  EXPECT_EQ(engine_.LastReload(), 0);
  engine_.MarkReloaded();
  EXPECT_GT(engine_.LastReload(), 0);
}

TEST_F(VEQEngineTest, WithoutEngineMatchesAnswerNull) {
  EXPECT_EQ(engine_.MatchRequest(Query("https://a.example/")), nullptr);
  EXPECT_EQ(engine_.MatchFrame("https://a.example/", "app"), nullptr);
  EXPECT_EQ(engine_.GetCosmeticResult(Query("https://a.example/")), nullptr);
  EXPECT_EQ(engine_.MatchHost("a.example", 443, "app"), nullptr);
  EXPECT_EQ(engine_.GetRulesCount(), 0);
}

TEST_F(VEQEngineTest, DisabledMatchesAnswerNullButCountRules) {
  BuildWith(ExtraList(100, "||a.example^\n||b.example^\n||c.example^"));
  const std::shared_ptr<FakeEngine> installed = builder_.LastEngine();
  const TMatchQuery query = Query("https://a.example/");

  engine_.SetEnabled(false);
  EXPECT_EQ(engine_.MatchRequest(query), nullptr);
  EXPECT_EQ(engine_.MatchFrame(query.Url, "app"), nullptr);
  EXPECT_EQ(engine_.GetCosmeticResult(query), nullptr);
  EXPECT_EQ(engine_.MatchHost("a.example", 443, "app"), nullptr);
  EXPECT_EQ(engine_.GetRulesCount(), 3);
  // The one call is GetRulesCount. The four matches were answered before they reached the engine.
  EXPECT_EQ(installed->Calls(), 1);

  engine_.SetEnabled(true);
  EXPECT_NE(engine_.MatchRequest(query), nullptr);
  EXPECT_NE(engine_.MatchFrame(query.Url, "app"), nullptr);
  EXPECT_NE(engine_.GetCosmeticResult(query), nullptr);
  EXPECT_NE(engine_.MatchHost("a.example", 443, "app"), nullptr);
}

TEST_F(VEQEngineTest, MatchRequestPassesTheQuery) {
  BuildWith(nullptr);
  const std::shared_ptr<FakeEngine> installed = builder_.LastEngine();
  // A separate object with the same text as the fake's own frame rule, so the pointer comparison
  // at the end shows that the caller's object was passed on.
  const INetworkRulePtr frame = std::make_shared<TNetworkRule>("@@||page.example^$document", 1, 0);
  engine_.MatchRequest({"https://cdn.example/a.js", "https://page.example/", TRequestType::Script,
                        frame, THTTPMethod::GET, "Browser"});

  const AskedRequest asked = installed->LastRequest();
  EXPECT_EQ(asked.url, "https://cdn.example/a.js");
  EXPECT_EQ(asked.sourceUrl, "https://page.example/");
  EXPECT_EQ(asked.type, TRequestType::Script);
  EXPECT_EQ(asked.app, "Browser");  // as given: the engine lower-cases it for the key and match
  EXPECT_EQ(asked.method, THTTPMethod::GET);
  EXPECT_EQ(installed->LastFrameRule(), frame);
}

TEST_F(VEQEngineTest, CosmeticResultUsesThePageOptionsAndTheBareHost) {
  builder_.configure = [](FakeEngine& engine) {
    // The exception rule in this result switches generic styles off for the page, which must show
    // in the options passed on with the cosmetic question.
    engine.result = std::make_shared<TMatchingResult>(
        TNetworkRules{std::make_shared<TNetworkRule>("@@||www.page.example^$generichide", 1, 0)},
        nullptr);
  };
  BuildWith(nullptr);
  const std::shared_ptr<FakeEngine> installed = builder_.LastEngine();

  const ICosmeticResultPtr result =
      engine_.GetCosmeticResult({"https://www.page.example:8443/path?q=1", "https://other.example/",
                                 TRequestType::SubDocument, nullptr, THTTPMethod::POST, "Browser"});
  ASSERT_NE(result, nullptr);
  // The page is first matched as the caller described it, with its own type and referrer.
  EXPECT_EQ(installed->LastRequest().type, TRequestType::SubDocument);
  EXPECT_EQ(installed->LastRequest().sourceUrl, "https://other.example/");
  // The cosmetic question is a new request: the URL is kept, the source becomes the host without
  // scheme and port, the type becomes Document, the application is lower-cased, and the method is
  // left undefined.
  const AskedRequest page = installed->LastCosmetic();
  EXPECT_EQ(page.url, "https://www.page.example:8443/path?q=1");
  EXPECT_EQ(page.sourceUrl, "www.page.example");
  EXPECT_EQ(page.type, TRequestType::Document);
  EXPECT_EQ(page.app, "browser");
  EXPECT_EQ(page.method, THTTPMethod::UNDEFINED);
  // All options remain except the generic styles bit, which the matched rule cleared.
  EXPECT_EQ(installed->LastOptions(),
            kAllCosmeticOptions & ~CosmeticOptionBit(TCosmeticOption::coGenericCss));
}

TEST_F(VEQEngineTest, CosmeticResultNeedsAMatchingResult) {
  builder_.configure = [](FakeEngine& engine) { engine.result = nullptr; };
  BuildWith(nullptr);
  EXPECT_EQ(engine_.GetCosmeticResult(Query("https://www.page.example/")), nullptr);
  // An empty URL is the initial value of the record, so the cosmetic question was never asked.
  EXPECT_EQ(builder_.LastEngine()->LastCosmetic().url, "");
}

TEST_F(VEQEngineTest, MatchHostPassesHostPortAndAppButNotAnEmptyHost) {
  BuildWith(nullptr);
  const std::shared_ptr<FakeEngine> installed = builder_.LastEngine();
  EXPECT_EQ(engine_.MatchHost("", 443, "app"), nullptr);
  // An empty host is answered without asking the engine, even though one is installed.
  EXPECT_EQ(installed->Calls(), 0);
  EXPECT_NE(engine_.MatchHost("a.example", 8080, "app"), nullptr);
  EXPECT_EQ(installed->LastHost(), "a.example:8080 app");
}

TEST_F(VEQEngineTest, EngineErrorsNeverReachTheCaller) {
  builder_.configure = [](FakeEngine& engine) { engine.raises = true; };
  BuildWith(nullptr);
  const TMatchQuery query = Query("https://a.example/");
  EXPECT_EQ(engine_.MatchRequest(query), nullptr);
  EXPECT_EQ(engine_.MatchFrame(query.Url, "app"), nullptr);
  EXPECT_EQ(engine_.GetCosmeticResult(query), nullptr);
  EXPECT_EQ(engine_.MatchHost("a.example", 443, "app"), nullptr);
  EXPECT_EQ(engine_.GetRulesCount(), 0);
  // One call for each of the five questions. The cosmetic one stops at its matching step, so it
  // does not add a second call.
  EXPECT_EQ(builder_.LastEngine()->Calls(), 5);
}

TEST_F(VEQEngineTest, MatchingDuringSwapsNeverFails) {
  // An engine must be in place before the threads start, since a null answer counts as a failure.
  BuildWith(nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<long> matches{0};
  std::vector<std::thread> matchers;
  for (int i = 0; i < 8; ++i) {
    matchers.emplace_back([&] {
      TMatchQuery query = Query("https://cdn.example/a.js");
      query.Referrer = "https://page.example/";
      query.RequestType = TRequestType::Script;
      while (!done.load()) {
        if (engine_.MatchRequest(query) == nullptr) ++failures;
        if (engine_.GetCosmeticResult(query) == nullptr) ++failures;
        if (engine_.MatchHost("cdn.example", 443, "app") == nullptr) ++failures;
        if (engine_.MatchFrame(query.Url, "app") == nullptr) ++failures;
        ++matches;
      }
    });
  }
  // Each round also stops and restarts the component, so matching has to keep working from the old
  // engine during that time. If a wait in BuildWith fails, only that helper returns, and the
  // threads below are still joined.
  for (int i = 0; i < 30; ++i) BuildWith(ExtraList(100, "||a.example^"));
  done = true;
  for (std::thread& matcher : matchers) matcher.join();

  EXPECT_EQ(failures.load(), 0);
  // Without at least one finished round, zero failures would prove nothing.
  EXPECT_GT(matches.load(), 0);
  // The first build and the 30 swaps each fired once.
  EXPECT_EQ(Reloads(), 31);
}

// The build thread uses the component to its end: destroying it earlier would be caught by the
// address sanitizer.
TEST(VEQEngineLifetimeTest, DestructionWaitsForTheRunningBuild) {
  // Declared before the engine, because the build thread uses the builder until the engine has
  // been destroyed.
  TestBuilder builder;
  auto engine = std::make_unique<TVEQEngine>(builder.Builder());
  builder.Hold();
  engine->Reload(ExtraList(100, "||a.example^"));
  builder.WaitForStarted(1);
  // The release needs a thread of its own: reset() blocks this one until the held build ends, so a
  // release placed after it would never be reached.
  std::thread release([&] { builder.Release(); });
  engine.reset();
  release.join();
  EXPECT_EQ(builder.Builds().size(), 1U);
}

}  // namespace
}  // namespace veq
