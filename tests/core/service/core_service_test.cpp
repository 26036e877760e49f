// The core service over a temporary data folder, its timers stopped so that each test ticks by
// hand: the engine reload by switches and groups, the blocked-item counters and their message,
// the state message, the connection decision with its report, the HTTPS-host answer, the
// handlers' log lines, the request report, and the IPC command boundary.

#include "core/service/core_service.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/adapters/http_adapter.h"
#include "core/service/core_flags.h"
#include "foundation/files/paths.h"
#include "foundation/files/resources.h"
#include "foundation/filters/filter_details.h"
#include "foundation/filters/filter_files.h"
#include "foundation/filters/list_source.h"
#include "foundation/filters/maker_settings.h"
#include "http/headers/http_headers.h"
#include "http/messages/block_response.h"
#include "http/transactions/filter_context.h"
#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "platform/certs/cert_utils.h"
#include "platform/peer_policy.h"
#include "tests/core/driver/driver_test_env.h"
#include "tests/http/kit_objects.h"
#include "tests/support/file_io.h"
#include "tests/support/https_test_server.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/threads.h"

namespace veq {
namespace {

using json = nlohmann::json;

// One list of the registry: id, group and whether it is on.
struct ListEntry {
  // Ids from kFirstCustomFilterId on become custom lists in LoadLists; lower ids go into the
  // registry file.
  int id;
  int group;
};

// The core calls back into this fixture, at times from a rebuild that runs on after ReloadEngine
// has returned. The callbacks therefore only append to messages_ and log_ under lock_, and the
// tests read them through Count, WaitFor, Messages, Log and TakeLog. Nothing clears messages_
// during a test, so the message numbers given to WaitFor count from the creation of the fixture.
class CoreServiceTest : public ::testing::Test {
 protected:
  // The order matters. The paths and the trust store are process-wide and must be set before
  // MakeCore, since the core works with both. The timers start with the core and are stopped right
  // after it, so only the test's own calls move things on.
  CoreServiceTest() {
    TVEQPath::Initialize(data_.Path(), data_.Path());
    // A change of HTTPS filtering reaches the certificate stores.
    TCertUtils::SetSystemTrustStore(std::make_shared<test::NullTrustStore>());
    MakeCore();
    core_->StopTimers();
    core_->Settings().SetAutoSave(false);
  }
  // Also called by the stop test, which needs a core with its timers running; that is why stopping
  // them is left to the constructor. Both callbacks capture the fixture, so the core must not
  // outlive it.
  void MakeCore() {
    // The highest draw of every range, so the byte estimates are known.
    core_ = std::make_unique<TCoreService>(
        [this](std::string_view command, std::string_view data) {
          // The lock covers the append and the wake-up, so a thread in WaitFor sees either the
          // finished message or none.
          std::lock_guard guard(lock_);
          messages_.emplace_back(std::string(command), std::string(data));
          changed_.notify_all();
        },
        [](std::int64_t, std::int64_t high) { return high - 1; });
    // The listener gets each text with its level in front, such as "INFO: ", except Verbose texts,
    // which come bare. HandlersLogTheirTexts compares the lines in exactly this form.
    core_->Logger().SetOnLogMessage([this](TVEQLogger&, const std::string& text) {
      std::lock_guard guard(lock_);
      log_.push_back(text);
    });
  }
  // The core goes first, while the lock and the lists its callbacks write to still exist and the
  // test's trust store is still set. GuiOnline and RequestLogging are globals that would otherwise
  // carry their values into the next test.
  ~CoreServiceTest() override {
    core_.reset();
    GuiOnline = false;
    RequestLogging = false;
    TCertUtils::SetSystemTrustStore(nullptr);
  }

  // A registry of switched-on lists (custom ones from id 1000), each with a one-rule file.
  void LoadLists(const std::vector<ListEntry>& lists) {
    // Tag 2 carries the keyword "default:enabled", and each registry list below names that tag, so
    // the lists are on without a call to SetFilterEnabled.
    json registry = {{"groups", json::array()},
                     {"tags", json::parse(R"([{"tagId": 2, "keyword": "default:enabled"}])")},
                     {"filters", json::array()}};
    std::vector<TFilterDetails> custom;
    for (const ListEntry& list : lists) {
      // A custom list has no registry entry: its details are collected here and written to the
      // custom filters file, with the enabled flag set directly instead of through a tag.
      if (list.id >= kFirstCustomFilterId) {
        TFilterDetails details;
        details.filterId = list.id;
        details.name = "custom " + std::to_string(list.id);
        details.groupId = list.group;
        details.custom = true;
        details.enabled = true;
        details.defaultEnabled = true;
        custom.push_back(details);
        continue;
      }
      registry["filters"].push_back({{"filterId", list.id},
                                     {"name", "list " + std::to_string(list.id)},
                                     {"groupId", list.group},
                                     {"subscriptionUrl", ""},
                                     {"timeUpdated", "2024-01-01"},
                                     {"tags", {2}}});
    }
    // Both files must be in place before LoadFilters reads them. The rule files come after it,
    // because their paths are asked from the loaded filters. List 3, for example, gets the single
    // rule "||list3.example^", so a test can work out the rule count from the number of lists.
    test::WriteFile(Paths().DefaultFiltersFile, registry.dump());
    WriteCustomFiltersFile(Paths().CustomFiltersFile, custom);
    core_->FilterManager().LoadFilters();
    for (const IFilterPtr& filter : core_->FilterManager().GetAllFilters()) {
      test::WriteFile(filter->GetFilePath(),
                      "||list" + std::to_string(filter->GetFilterId()) + ".example^\n");
    }
  }
  // Without notification: a switch's own change rebuilds too, which these tests do by hand.
  void SetSwitches(bool adBlocking, bool trackers, bool security, bool annoyances) {
    // The new values show at once in the "enabled" member of the state, but the engine keeps its
    // lists until the next reload.
    const std::pair<const char*, bool> switches[] = {{"AdBlocking", adBlocking},
                                                     {"Trackers", trackers},
                                                     {"Security", security},
                                                     {"Annoyances", annoyances}};
    for (const auto& [name, on] : switches) {
      core_->Settings().SetValue("RealTime", name, on, TSettingDataType::sdtBoolean, false);
    }
  }
  // The lists come in the engine's own order, and the tests compare that order too: the registry
  // lists by id, then the custom one.
  std::vector<std::pair<int, bool>> EngineLists() const {
    std::vector<std::pair<int, bool>> lists;
    for (const TFilterInfo& info : core_->Engine().Filters()) {
      lists.emplace_back(info.FilterId, info.Trusted);
    }
    return lists;
  }
  // Reloads and waits for the rebuild's "StateSetTo".
  json ReloadAndWait() {
    // Counted before the reload is asked for: the rebuild may answer before ReloadEngine returns,
    // and a later count would then wait for one message too many. An earlier rebuild still under
    // way would satisfy this wait with its own message, so tests that caused one wait for it
    // first.
    const std::size_t before = Count("StateSetTo");
    core_->ReloadEngine();
    return WaitFor("StateSetTo", before + 1);
  }
  std::size_t Count(const std::string& command) {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& [name, data] : messages_) count += name == command ? 1 : 0;
    return count;
  }
  // The data of the n-th message of that command (1-based), once it is there.
  json WaitFor(const std::string& command, std::size_t n) {
    // The wait releases the lock while it sleeps, so the callbacks can append. The condition is
    // tested before the first sleep, so a message that is already there is returned at once. It
    // collects the matches afresh at each wake-up, hence the clear().
    std::unique_lock guard(lock_);
    std::vector<std::string> found;
    changed_.wait_for(guard, std::chrono::seconds(60), [&] {
      found.clear();
      for (const auto& [name, data] : messages_) {
        if (name == command) found.push_back(data);
      }
      return found.size() >= n;
    });
    // After 60 s without the message the result is a null JSON value, which the tests check with
    // is_null() before they rely on its members.
    if (found.size() < n) return nullptr;
    return json::parse(found[n - 1]);
  }
  // A parsed copy of what has arrived so far, without waiting. It may be empty, so a caller checks
  // the count before taking the first or last element, unless a synchronous call has just sent
  // one.
  std::vector<json> Messages(const std::string& command) {
    std::lock_guard guard(lock_);
    std::vector<json> found;
    for (const auto& [name, data] : messages_) {
      if (name == command) found.push_back(json::parse(data));
    }
    return found;
  }
  std::vector<std::string> Log() {
    std::lock_guard guard(lock_);
    return log_;
  }
  // Reads and empties the log under one lock, so a line that arrives meanwhile is either returned
  // now or kept for the next call, never lost.
  std::vector<std::string> TakeLog() {
    std::lock_guard guard(lock_);
    return std::exchange(log_, {});
  }

  // Declared first because systemRoot_ is built from its path. Members are destroyed in reverse
  // order, so the folder also outlasts everything that uses it.
  test::TempDir data_;
  // The users' homes and the system store in it.
  test::ScopedEnv systemRoot_{"TESSALINE_SYSTEM_ROOT", (data_.Path() + "root").c_str()};
  // Guards messages_ and log_. A callback takes it too, so a test must not call into the core
  // while holding it.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> messages_;  // under lock_
  std::vector<std::string> log_;                               // under lock_
  // Declared last so that it is destroyed before the lock and the lists its callbacks use, even if
  // the destructor's explicit reset were dropped.
  std::unique_ptr<TCoreService> core_;
};

// Each switch brings in its own groups, and group 6 comes with whichever switch is on. With ad
// blocking alone, lists 1, 4 and 6 and the custom list 1000 (group 1) load while 2, 3 and 5 stay
// out. Registry lists are trusted, the custom one is not.
TEST_F(CoreServiceTest, ReloadTakesTheListsOfTheSwitchedOnGroups) {
  LoadLists({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {1000, 1}});
  struct Case {
    const char* name;
    bool adBlocking, trackers, security, annoyances;
    std::vector<std::pair<int, bool>> lists;  // id, trusted
  };
  const std::vector<Case> cases = {
      {"all off: no lists", false, false, false, false, {}},
      {"ad blocking: groups 1, 4, 6 and the custom list",
       true,
       false,
       false,
       false,
       {{1, true}, {4, true}, {6, true}, {1000, false}}},
      {"trackers: group 2 and group 6", false, true, false, false, {{2, true}, {6, true}}},
      {"security: group 3 and group 6", false, false, true, false, {{3, true}, {6, true}}},
      {"annoyances: group 5 and group 6", false, false, false, true, {{5, true}, {6, true}}},
      {"all on",
       true,
       true,
       true,
       true,
       {{1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {1000, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSwitches(c.adBlocking, c.trackers, c.security, c.annoyances);
    const json state = ReloadAndWait();
    ASSERT_FALSE(state.is_null());
    EXPECT_EQ(EngineLists(), c.lists);
    // The engine itself stays enabled even with no lists at all; only the "enabled" member of the
    // state follows the switches.
    EXPECT_TRUE(core_->Engine().Enabled());
    EXPECT_EQ(state["enabledFiltersCount"], c.lists.size());
    EXPECT_EQ(state["enabled"], c.adBlocking || c.trackers || c.security || c.annoyances);
  }
}

TEST_F(CoreServiceTest, ReloadWithProtectionOffBuildsWithoutUserRules) {
  LoadLists({{1, 1}});
  core_->UserRules().SetItems({"||user.example^"});
  // This rebuild's message must be consumed first; otherwise ReloadAndWait could take it for the
  // answer to its own reload and read the counts of the wrong engine.
  ASSERT_FALSE(WaitFor("StateSetTo", 1).is_null()) << "a change of the user rules rebuilds";
  SetSwitches(false, false, false, false);
  const json state = ReloadAndWait();
  EXPECT_EQ(state["enabledFiltersCount"], 0);
  // The user rule is still stored but is left out while all four switches are off: 0 rules here,
  // and 2 again once ad blocking is on, with nothing set anew.
  EXPECT_EQ(state["loadedRulesCount"], 0);
  SetSwitches(true, false, false, false);
  const json on = ReloadAndWait();
  EXPECT_EQ(on["enabledFiltersCount"], 1);
  EXPECT_EQ(on["loadedRulesCount"], 2);  // the list's rule and the user's
}

// The id of the blocking list selects the counter: group 2 counts as a tracker and adds no bytes,
// group 3 as a threat, and the rest as a request. An id that no list has, such as 4242, and the
// user rules' id 999 fall into the last case.
TEST_F(CoreServiceTest, CountsBlockedItemsByTheListsGroup) {
  LoadLists({{1, 1}, {2, 2}, {3, 3}, {6, 6}});
  struct Case {
    const char* name;
    int filterId;
    std::int64_t requests, trackers, threats, bytes;  // added by one item
  };
  // The fixed draw is 99: 119999 bytes.
  const std::vector<Case> cases = {
      {"ad list", 1, 1, 0, 0, 119999},       {"tracker list", 2, 0, 1, 0, 0},
      {"security list", 3, 0, 0, 1, 119999}, {"other group", 6, 1, 0, 0, 119999},
      {"unknown id", 4242, 1, 0, 0, 119999}, {"user rules", 999, 1, 0, 0, 119999},
  };
  TSettingsComponent& settings = core_->Settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters add up over the cases, so each case compares the difference made by its own
    // item.
    const std::int64_t requests = settings.GetRequestsBlocked();
    const std::int64_t trackers = settings.GetTrackersBlocked();
    const std::int64_t threats = settings.GetThreatsBlocked();
    const std::int64_t bytes = settings.GetBytesBlocked();
    core_->CountBlockedRequest(c.filterId, 1);
    EXPECT_EQ(settings.GetRequestsBlocked() - requests, c.requests);
    EXPECT_EQ(settings.GetTrackersBlocked() - trackers, c.trackers);
    EXPECT_EQ(settings.GetThreatsBlocked() - threats, c.threats);
    EXPECT_EQ(settings.GetBytesBlocked() - bytes, c.bytes);
  }
}

// SendBlockedStats compares the counters with those it last sent. Two calls in a row after setting
// 7 requests and 700 bytes give one message, and a change of a single counter is enough for the
// next, which again carries all four.
TEST_F(CoreServiceTest, BlockedStatsAreSentOnlyWhenTheyChange) {
  core_->SendBlockedStats();
  EXPECT_EQ(Count("AllBlocked"), 0u) << "all zero, as at creation";

  core_->Settings().SetRequestsBlocked(7);
  core_->Settings().SetBytesBlocked(700);
  core_->SendBlockedStats();
  core_->SendBlockedStats();
  ASSERT_EQ(Count("AllBlocked"), 1u);
  EXPECT_EQ(Messages("AllBlocked")[0],
            json::parse(R"({"payloadSize":700,"elemCount":7,"trackersCount":0,"threatsCount":0})"));

  core_->Settings().SetThreatsBlocked(1);
  core_->SendBlockedStats();
  ASSERT_EQ(Count("AllBlocked"), 2u);
  EXPECT_EQ(Messages("AllBlocked")[1]["threatsCount"], 1);
}

TEST_F(CoreServiceTest, StateReportsTheLastUpdateTheSwitchesAndTheProxy) {
  const std::string kitConfig = data_.Path() + "kit.json";
  test::WriteFile(kitConfig, R"({"listen": ["127.0.0.1"], "port": 7999})");
  // Set after the core was created, so this shows that the kit configuration is read later than
  // that. The variable must stay set until SendState has built the proxy address from "listen" and
  // "port".
  const test::ScopedEnv named("TESSALINE_KIT_CONFIG", kitConfig.c_str());
  core_->Settings().SetLastFilterUpdated(1700000000);
  SetSwitches(false, true, false, false);
  // No engine has been built here: the list and rule counts are 0 while "enabled" is already true,
  // because the latter comes from the switches.
  core_->SendState();
  ASSERT_EQ(Count("StateSetTo"), 1u);
  EXPECT_EQ(Messages("StateSetTo")[0],
            json::parse(R"({"enabledFiltersCount":0,"loadedRulesCount":0,)"
                        R"("lastFilterChecked":1700000000,"enabled":true,"lastFilterFailure":0,)"
                        R"("starting":false,"proxyAddresses":["http://127.0.0.1:7999"],)"
                        R"("listSource":0,"listsAwaited":false})"));
}

// Where the engine's rules come from, as the state says: the lists of the switched-on groups, the
// built-in first-start text counting as the built-in list whichever list it stands in for.
TEST_F(CoreServiceTest, StateSaysWhereTheEnginesRulesComeFrom) {
  // List 3 belongs to group 5, the annoyances, so its file must influence neither the source nor
  // the awaited flag, whatever it holds.
  LoadLists({{1, 1}, {2, 2}, {3, 5}});
  SetSwitches(true, true, true, false);  // list 3's group is off
  const std::string builtIn = ReadResourceText(kFirstStartListResource);
  ASSERT_FALSE(builtIn.empty());
  const std::string downloaded = "! Title: Downloaded\n||ads.example^\n";
  // One added line is enough for the text to differ from the built-in one, and the list then
  // counts as downloaded.
  const std::string longer = builtIn + "||more.example^\n";
  // `awaited`: a list switched on (1 or 2) is not downloaded into the engine.
  const struct {
    // The two results are independent. With list 1 still holding the built-in text and list 2
    // downloaded, the source is already Downloaded, yet lists are still awaited; only when both 1
    // and 2 hold downloads does the flag drop. An empty file counts like a missing one.
    const char* name;
    const char* list1;  // nullptr: no file
    const char* list2;
    const char* list3;
    TListSource source;
    bool awaited;
  } cases[] = {
      {"no file at all", nullptr, nullptr, nullptr, TListSource::None, true},
      {"empty files", "", "", nullptr, TListSource::None, true},
      {"the seeded list 1", builtIn.c_str(), nullptr, nullptr, TListSource::BuiltInOnly, true},
      {"a download of a list that is off", builtIn.c_str(), nullptr, downloaded.c_str(),
       TListSource::BuiltInOnly, true},
      {"the built-in text standing in for list 2", nullptr, builtIn.c_str(), nullptr,
       TListSource::BuiltInOnly, true},
      {"list 2 downloaded", builtIn.c_str(), downloaded.c_str(), nullptr, TListSource::Downloaded,
       true},
      {"list 1 replaced by its download", downloaded.c_str(), nullptr, nullptr,
       TListSource::Downloaded, true},
      {"the built-in text with one more line", longer.c_str(), nullptr, nullptr,
       TListSource::Downloaded, true},
      {"both downloaded", longer.c_str(), downloaded.c_str(), nullptr, TListSource::Downloaded,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int id = 1;
    for (const char* text : {c.list1, c.list2, c.list3}) {
      const std::string path = Paths().FiltersDir + std::to_string(id++) + ".txt";
      // Removed first because a null text means that the file must not exist, and LoadLists or the
      // case before may have left one. Removing a file that is not there is no error.
      std::filesystem::remove(path);
      if (text != nullptr) test::WriteFile(path, text);
    }
    const json state = ReloadAndWait();
    EXPECT_EQ(state["listSource"], static_cast<int>(c.source));
    EXPECT_EQ(state["listsAwaited"], c.awaited);
  }
}

// A first start whose tracking list came first: the built-in list stands in for the ad list
// until the engine that read the ad list's download is in place, and every state says so.
TEST_F(CoreServiceTest, TheAdListIsAwaitedUntilTheEngineThatReadItsDownloadIsInPlace) {
  // The switches keep the values a new core has. The state reads 2 (Downloaded) from the start
  // because of list 2, so here only "listsAwaited" can show that the ad list is still the built-in
  // one.
  LoadLists({{1, 1}, {2, 2}});
  test::WriteFile(Paths().FiltersDir + "1.txt", ReadResourceText(kFirstStartListResource));
  test::WriteFile(Paths().FiltersDir + "2.txt", "||tracker.example^\n");
  json state = ReloadAndWait();
  EXPECT_EQ(state["listSource"], 2);
  EXPECT_EQ(state["listsAwaited"], true);

  test::WriteFile(Paths().FiltersDir + "1.txt", "||ads.example^\n");
  core_->SendState();
  EXPECT_EQ(Messages("StateSetTo").back()["listsAwaited"], true) << "on disk, not in the engine";

  // SendState above has already added its message when it returns, so the count is taken after it
  // and the next "StateSetTo" is the rebuild's.
  const std::size_t before = Count("StateSetTo");
  core_->FilterManagerUpdateComplete(true, 1);
  state = WaitFor("StateSetTo", before + 1);
  EXPECT_EQ(state["listSource"], 2);
  EXPECT_EQ(state["listsAwaited"], false);
}

// A first start: the built-in list filters until the engine that read the downloads is in place;
// a state sent in between (a desktop program that connects, a switch) still says so.
TEST_F(CoreServiceTest, ADownloadCountsOnceTheEngineThatReadItIsInPlace) {
  // "listSource" goes through all three values here: 0 before an engine exists although list 1 has
  // a file, 1 once the built-in text is loaded, and 2 once the engine has read list 2's download.
  LoadLists({{1, 1}, {2, 2}});
  test::WriteFile(Paths().FiltersDir + "1.txt", ReadResourceText(kFirstStartListResource));
  // LoadLists has given list 2 a one-rule file, which would count as a download.
  std::filesystem::remove(Paths().FiltersDir + "2.txt");
  core_->SendState();
  EXPECT_EQ(Messages("StateSetTo").back()["listSource"], 0) << "no engine yet";
  EXPECT_EQ(ReloadAndWait()["listSource"], 1);

  test::WriteFile(Paths().FiltersDir + "2.txt", "||ads.example^\n");
  core_->SendState();
  EXPECT_EQ(Messages("StateSetTo").back()["listSource"], 1) << "on disk, not in the engine";

  const std::size_t before = Count("StateSetTo");
  core_->FilterManagerUpdateComplete(true, 1);
  EXPECT_EQ(WaitFor("StateSetTo", before + 1)["listSource"], 2);
}

TEST_F(CoreServiceTest, NetworkRulesDecideConnections) {
  // A rule with a port holds for that port only: [2001:db8::1]:443 leaves port 80 to normal
  // filtering. The IPv4 rule names no port and so blocks 8080 as well. Rules and reports put IPv6
  // addresses in brackets, while DecideConnection takes them bare.
  core_->UserRules().SetItems(
      {"[2001:db8::1]:443$network", "@@[2001:db8::2]$network", "198.51.100.7$network"});
  ASSERT_FALSE(WaitFor("StateSetTo", 1).is_null()) << "a change of the user rules rebuilds";
  RequestLogging = true;

  struct Case {
    const char* name;
    std::string host;
    std::uint16_t port;
    TConnectionDecision decision;
    std::int64_t requestsAdded;
    const char* url;  // of the report; none without a rule
  };
  const std::vector<Case> cases = {
      {"blocking rule, IPv6", "2001:db8::1", 443, TConnectionDecision::cnBlock, 1,
       "[2001:db8::1]:443"},
      {"blocking rule, IPv4", "198.51.100.7", 8080, TConnectionDecision::cnBlock, 1,
       "198.51.100.7:8080"},
      {"allow-list rule", "2001:db8::2", 443, TConnectionDecision::cnBypass, 0,
       "[2001:db8::2]:443"},
      {"other port", "2001:db8::1", 80, TConnectionDecision::cnFilter, 0, nullptr},
      {"no rule", "203.0.113.9", 443, TConnectionDecision::cnFilter, 0, nullptr},
  };
  // Counts up per case, so the first connection has id 41 and a report left from an earlier case
  // cannot pass for the current one.
  std::int64_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t reports = Count("Log");
    const std::int64_t requests = core_->Settings().GetRequestsBlocked();
    EXPECT_EQ(core_->DecideConnection(c.host, c.port, ++id, "/usr/bin/curl"), c.decision);
    EXPECT_EQ(core_->Settings().GetRequestsBlocked() - requests, c.requestsAdded);
    // A connection that no rule matched is not reported, even with logging on.
    if (c.url == nullptr) {
      EXPECT_EQ(Count("Log"), reports);
      continue;
    }
    ASSERT_EQ(Count("Log"), reports + 1);
    const json report = Messages("Log").back();
    EXPECT_EQ(report["URL"], c.url);
    EXPECT_EQ(report["Id"], id);
    EXPECT_EQ(report["RequestType"], "Connection");
    EXPECT_EQ(report["IsBlocked"], c.decision == TConnectionDecision::cnBlock);
    EXPECT_EQ(report["IsAllowed"], c.decision == TConnectionDecision::cnBypass);
    EXPECT_EQ(report["filterId"], 999);
    EXPECT_EQ(report["ResponseCode"], 0);
  }

  RequestLogging = false;
  const std::size_t reports = Count("Log");
  // Logging affects only the report; the decision stays the same. The empty process path does not
  // matter to the rule either.
  EXPECT_EQ(core_->DecideConnection("2001:db8::1", 443, 1, ""), TConnectionDecision::cnBlock);
  EXPECT_EQ(Count("Log"), reports) << "no report while logging is off";
}

TEST_F(CoreServiceTest, HttpsHostsAreDecryptedUnlessExcluded) {
  // Excludes the host and its subdomains, as the login.bank.example case shows. IP addresses are
  // not decrypted even with filtering on, and kSelfHost is decrypted even with it off.
  core_->HttpsRules().Modify("bank.example", true, false);
  struct Case {
    const char* host;
    bool httpsFiltering;
    bool decrypted;
  };
  const std::vector<Case> cases = {
      {"www.example.org", true, true}, {"www.example.org", false, false},
      {"10.1.2.3", true, false},       {"fe80::1", true, false},
      {"bank.example", true, false},   {"login.bank.example", true, false},
      {kSelfHost.data(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.httpsFiltering ? " on" : " off"));
    core_->Settings().SetHTTPSFiltering(c.httpsFiltering);
    EXPECT_EQ(core_->ProcessHostHTTPS(c.host), c.decrypted);
  }
}

TEST_F(CoreServiceTest, TunnelsToHostsThatRulesBlockWholeAreRefused) {
  // A host is blocked whole only by a rule that covers all of it. A rule for a path (cdn.example)
  // or for one resource type (media.example) leaves the tunnel to be filtered, an exception lifts
  // the block for its subdomain, and a $document exception makes the host Unfiltered.
  core_->UserRules().SetItems({"||ads.example^", "||cdn.example/banner/", "||media.example^$script",
                               "||tracker.example^", "@@||ok.tracker.example^",
                               "@@||bank.example^$document"});
  ASSERT_FALSE(WaitFor("StateSetTo", 1).is_null()) << "a change of the user rules rebuilds";
  constexpr auto kBlocked = TTunnelHost::Blocked;
  constexpr auto kFiltered = TTunnelHost::Filtered;
  struct Case {
    const char* host;
    bool blocked;
    TTunnelHost judged;
  };
  const std::vector<Case> cases = {
      {"ads.example", true, kBlocked},
      {"www.ads.example", true, kBlocked},
      {"ADS.example", true, kBlocked},
      {"notads.example", false, kFiltered},
      {"cdn.example", false, kFiltered},
      {"media.example", false, kFiltered},
      {"tracker.example", true, kBlocked},
      {"ok.tracker.example", false, kFiltered},
      {"example.org", false, kFiltered},
      {"bank.example", false, TTunnelHost::Unfiltered},
      {"", false, kFiltered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(core_->IsTunnelBlocked(c.host, "/usr/bin/curl"), c.blocked);
    EXPECT_EQ(core_->JudgeTunnelHost(c.host, "/usr/bin/curl"), c.judged);
  }
  core_->UserRules().SetItems({});
  ASSERT_FALSE(WaitFor("StateSetTo", 2).is_null());
  // The same host was Filtered above while rules existed; with an empty engine there is nothing to
  // look for in its traffic.
  EXPECT_EQ(core_->JudgeTunnelHost("example.org", "/usr/bin/curl"), TTunnelHost::Unfiltered)
      << "no rule at all";
}

TEST_F(CoreServiceTest, HandlersLogTheirTexts) {
  LoadLists({{1, 1}, {1000, 6}});
  // Drops what loading the lists has logged, so that the first case sees its own line alone.
  TakeLog();
  const IFilterPtr list = core_->FilterManager().GetFilter(1);
  ASSERT_NE(list, nullptr);
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"loaded",
       [&] { core_->FilterManagerFilterLoaded(true); },
       {"INFO: [Filters] Filter list loaded."}},
      {"load incomplete",
       [&] { core_->FilterManagerFilterLoaded(false); },
       {"WARNING: [Filters] Filter list load incomplete; one or more filters failed to load."}},
      {"downloaded",
       [&] { core_->FilterManagerFilterUpdated(3); },
       {"INFO: [FilterUpdate] Filter downloaded: count=3"}},
      {"nothing downloaded", [&] { core_->FilterManagerFilterUpdated(0); }, {}},
      // Only for the listener: the manager has logged each failure with its reason.
      {"update failed",
       [&] { core_->FilterManagerUpdateComplete(false, 0); },
       {"[FilterUpdate] Incomplete: updated=0; last successful update time unchanged."}},
      {"deleted",
       [&] {
         core_->FilterManagerFilterStatusChanged({list}, false, TFilterStateReason::frDeleted);
       },
       {"INFO: [Filters] Deleted: name=list 1 filterId=1"}},
      {"custom added",
       [&] {
         core_->FilterManagerFilterStatusChanged({list}, true, TFilterStateReason::frCustomAdded);
       },
       {"INFO: [Filters] Added: name=list 1 filterId=1"}},
      {"state changed",
       [&] {
         // The text takes "enabled=True" from the list itself, which is on, and not from the false
         // passed here.
         core_->FilterManagerFilterStatusChanged({list}, false,
                                                 TFilterStateReason::frManualStateChange);
       },
       {"INFO: [Filters] State changed: name=list 1 filterId=1 enabled=True"}},
      {"allowlist", [&] { core_->WhitelistChanged(); }, {"INFO: [Rules] Whitelist updated."}},
      {"driver trace", [&] { core_->NFSDKFilterAdapterLog(0, "quiet"); }, {}},
      {"driver failure",
       [&] { core_->NFSDKFilterAdapterLog(1, "broken"); },
       {"INFO: [Driver] broken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.raise();
    EXPECT_EQ(TakeLog(), c.lines);
  }
}

// The desktop program gets the new list in "AddFilter" and a fresh state besides. The state count
// has only a lower bound, as further states may follow the first.
TEST_F(CoreServiceTest, AutoLanguageListIsAnnounced) {
  LoadLists({{1, 4}});
  const std::size_t states = Count("StateSetTo");
  core_->FilterManagerFilterStatusChanged({core_->FilterManager().GetFilter(1)}, true,
                                          TFilterStateReason::frAutoLanguage);
  ASSERT_EQ(Count("AddFilter"), 1u);
  EXPECT_EQ(Messages("AddFilter")[0]["enabled"], true);
  EXPECT_GE(Count("StateSetTo"), states + 1) << "the state answers at once";
}

// The first argument says whether the update succeeded, the second how many lists it refreshed.
// Success stores the time and rebuilds even with 0 lists; a failure with 2 refreshed lists
// rebuilds but leaves the stored time at 5.
TEST_F(CoreServiceTest, SuccessfulUpdateStoresItsTimeAndRebuilds) {
  core_->FilterManagerUpdateComplete(true, 0);
  EXPECT_GT(core_->Settings().GetLastFilterUpdated(), 0);
  EXPECT_FALSE(WaitFor("StateSetTo", 1).is_null());

  core_->Settings().SetLastFilterUpdated(5);
  core_->FilterManagerUpdateComplete(false, 2);
  EXPECT_EQ(core_->Settings().GetLastFilterUpdated(), 5) << "a failure keeps the time";
  EXPECT_FALSE(WaitFor("StateSetTo", 2).is_null()) << "two refreshed lists still rebuild";
}

// Offline, the filter-check timer tries the hosting service again 10, 20, 40 s ... apart, up to
// an hour, with one log line per try and the failure in the state the clients get; a success
// goes back to the normal schedule, and a list that fails later is tried again before any update
// is due. The test is the timer: it ticks and reads the interval the tick leaves.
TEST_F(CoreServiceTest, UnreachableHostingIsTriedLaterEachTime) {
  LoadLists({{1, 1}});
  TVEQFilterManager& manager = core_->FilterManager();
  // Gives the manager the core's logger, so that its download warnings reach the listener and can
  // be counted.
  manager.SetLogger(core_->Log());
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort());
  manager.SetUpdateUrl(closed + "/windows/filters.json");
  // The tick only starts the update, which runs on by itself. The wait comes before the interval,
  // the log and the state are read, and gives false if the update has not ended within 60 s.
  const auto tick = [&] {
    core_->TimerFilterCheckTimer();
    return manager.WaitForUpdate(std::chrono::seconds(60));
  };
  // What a log file gets: the listener also sees the Verbose texts, which have no level.
  const auto fileLines = [this] {
    std::vector<std::string> lines;
    for (std::string& line : TakeLog()) {
      if (line.starts_with("INFO: ") || line.starts_with("WARNING: ") ||
          line.starts_with("ERROR: ")) {
        lines.push_back(std::move(line));
      }
    }
    return lines;
  };
  TakeLog();
  // The delay doubles from 10 s: the ninth try gives 10 * 256 = 2560 s, the tenth would give 5120
  // and is held at 3600, where it stays. The interval itself is in milliseconds, so 10 s reads as
  // 10000.
  for (const int seconds : {10, 20, 40, 80, 160, 320, 640, 1280, 2560, 3600, 3600}) {
    SCOPED_TRACE(seconds);
    ASSERT_TRUE(tick());
    EXPECT_EQ(core_->FilterCheckInterval(), seconds * 1000);
    const std::vector<std::string> lines = fileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("WARNING: [FilterUpdate] Download failed: registry url=" +
                                     closed + "/windows/filters.json reason="))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; next try in " + std::to_string(seconds) + " s")) << lines[0];
    ASSERT_FALSE(Messages("StateSetTo").empty());
    EXPECT_EQ(Messages("StateSetTo").back()["lastFilterFailure"],
              manager.LastDownloadFailure().time);
  }
  EXPECT_NE(manager.LastDownloadFailure().time, 0);
  EXPECT_EQ(core_->Settings().GetLastFilterUpdated(), 0);

  // The hosting service answers again, with one more list, off and far away.
  json registry = json::parse(test::ReadFile(Paths().DefaultFiltersFile));
  // Without the default tag the new list is off, so its refusing address does no harm until the
  // list is switched on below.
  registry["filters"].push_back({{"filterId", 2},
                                 {"name", "list 2"},
                                 {"groupId", 2},
                                 {"subscriptionUrl", closed + "/2.txt"},
                                 {"timeUpdated", "2024-01-01"},
                                 {"tags", json::array()}});
  // Answers each path with the same registry and keeps the requests it got, so their number tells
  // how many updates asked for the registry.
  test::HttpsTestServer hosting(test::HttpsTestServer::Transport::Plain,
                                [text = registry.dump()](const test::HttpRequest&) {
                                  return test::HttpResponse{200, "OK", {}, text};
                                });
  manager.SetUpdateUrl(hosting.BaseUrl() + "/windows/filters.json");
  ASSERT_TRUE(tick());
  EXPECT_GT(core_->Settings().GetLastFilterUpdated(), 0);
  EXPECT_EQ(manager.LastDownloadFailure(), TDownloadFailure{});
  // The tick before made the update; this one finds nothing due and sends no request. Its 3600 s
  // are the normal schedule, not the cap of the retry series, as the restart at 10 s below
  // confirms.
  ASSERT_TRUE(tick());
  EXPECT_EQ(core_->FilterCheckInterval(), 3600000);
  EXPECT_EQ(hosting.Requests().size(), 1u) << "not due: no second update";

  manager.SetFilterEnabled(2, true);  // its address refuses
  TakeLog();
  ASSERT_TRUE(tick());
  // The second request is the registry's. List 2 is fetched from the closed port, so that attempt
  // does not appear here.
  EXPECT_EQ(hosting.Requests().size(), 2u) << "tried again although no update is due";
  EXPECT_EQ(core_->FilterCheckInterval(), 10000) << "the series starts again";
  const std::vector<std::string> lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].starts_with("WARNING: [FilterUpdate] Download failed: filterId=2 "
                           "name=list 2 url=" +
                           closed + "/2.txt reason="))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("; next try in 10 s")) << lines[0];
}

TEST_F(CoreServiceTest, RequestReportsCarryTheResponseAndNoCredentials) {
  // Declared before the transaction and its messages, so it is still there when they are
  // destroyed.
  test::RecordingKit kit;
  RequestLogging = true;
  auto transaction = std::make_shared<THttpTransaction>(3, 77);
  transaction->SetRequest(test::MakeMessageWithBody(
      PF_OBJECT_HTTP_REQUEST, "GET /a.js HTTP/1.1\r\n",
      "Host: page.example\r\nCookie: sid=secret\r\nAuthorization: Basic c2VjcmV0\r\n"
      "Accept: */*\r\n\r\n",
      "", false));
  auto context = std::make_shared<TFilterContext>();
  context->AddConsideredRule("||a.example^");
  context->AddConsideredRule("@@||b.example^");

  core_->ReportRequest(*transaction, nullptr, nullptr, nullptr, context);
  ASSERT_EQ(Count("Log"), 1u);
  json report = Messages("Log")[0];
  EXPECT_EQ(report["Id"], 77);
  EXPECT_EQ(report["FrameId"], 3);
  EXPECT_EQ(report["URL"], transaction->GetURL());
  // Without a response the report says 500 with an empty text; once a response is set, the same
  // transaction reports its real status, 200.
  EXPECT_EQ(report["ResponseCode"], 500);
  EXPECT_EQ(report["ResponseText"], "");
  // The values of the credential headers are emptied but their names and places stay, so a reader
  // of the report can still tell that they were sent. The response's Set-Cookie and
  // Proxy-Authorization are treated alike.
  EXPECT_EQ(report["RequestHeaders"],
            "Host: page.example\r\nCookie: \r\nAuthorization: \r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(report["ConsideredRules"], "||a.example^\r\n@@||b.example^");
  EXPECT_EQ(report["IsBlocked"], false);

  transaction->SetResponse(test::MakeMessageWithBody(
      PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
      "Set-Cookie: sid=secret\r\nProxy-Authorization: x\r\nContent-Type: text/plain\r\n\r\n", "",
      false));
  core_->ReportRequest(*transaction, nullptr, nullptr, nullptr, context);
  ASSERT_EQ(Count("Log"), 2u);
  report = Messages("Log")[1];
  EXPECT_EQ(report["ResponseCode"], 200);
  EXPECT_EQ(report["ResponseHeaders"],
            "Set-Cookie: \r\nProxy-Authorization: \r\nContent-Type: text/plain\r\n\r\n");

  RequestLogging = false;
  core_->ReportRequest(*transaction, nullptr, nullptr, nullptr, context);
  EXPECT_EQ(Count("Log"), 2u) << "nothing while logging is off";
}

TEST_F(CoreServiceTest, IpcCommandFailuresStayAtTheBoundary) {
  std::vector<std::string> run;
  core_->SetIpcCommands([&](const std::string& command, const std::string& data) {
    // Recorded before the throw, so "Bad" in the list proves that the command reached the handler
    // and failed there.
    run.push_back(command + " " + data);
    if (command == "Bad") throw std::runtime_error("no such list");
  });
  GuiOnline = false;
  core_->HandleIpcCommand("Init", "{}");
  EXPECT_TRUE(GuiOnline);
  // The exception must not get past HandleIpcCommand: it ends as one error line with the command's
  // name and the exception's text, and the caller goes on.
  core_->HandleIpcCommand("Bad", "");
  EXPECT_EQ(run, (std::vector<std::string>{"Init {}", "Bad "}));
  EXPECT_EQ(TakeLog(), std::vector<std::string>{
                           "ERROR: [IPC] Failed to handle command Bad: Exception: no such list"});
}

TEST_F(CoreServiceTest, StopLeavesNoThreadAndWritesWhatPends) {
  // The fixture's own core goes first, so that the count taken next holds none of its threads and
  // can serve as the level to return to.
  core_.reset();
  const std::size_t before = test::ThreadCount();
  MakeCore();
  EXPECT_GT(test::ThreadCount(), before) << "the timers run from creation";
  // An unknown id counts as a blocked request, which leaves a changed setting to be written.
  // Together with the log line it is what Stop must bring to disk before it returns.
  core_->CountBlockedRequest(4242, 1);
  core_->Log()->Info("[Test] last line");
  core_->Stop();
  // A thread that has ended may be listed by the system a moment longer, so the count is given
  // time to settle.
  EXPECT_EQ(test::ThreadCountSettledAt(before), before) << test::ThreadNameList();
  EXPECT_NE(test::ReadFile(Paths().ServiceLogFile).find("[Test] last line"), std::string::npos);
  EXPECT_NE(test::ReadFile(Paths().SettingsFile).find("RequestsBlocked"), std::string::npos);

  core_->CountBlockedRequest(4242, 1);
  EXPECT_EQ(test::ThreadCount(), before) << "a counter does not restart the flush timer";
}

TEST_F(CoreServiceTest, ServesThePipelineItsSecretsAndTemplates) {
  EXPECT_EQ(core_->GetPageToken("https://page.example/").size(), 32u);
  // A ticket is tied to its page: it is redeemed with the same address it was issued for.
  const std::string ticket = core_->PageSecrets().IssueProceedTicket("https://page.example/");
  EXPECT_TRUE(core_->PageSecrets().RedeemProceedTicket("https://page.example/", ticket));
  EXPECT_FALSE(core_->BlockPageTemplate().empty());
  EXPECT_FALSE(core_->InjectScriptTemplate().empty());
  EXPECT_FALSE(core_->ManagerScript().empty());
}

// The manager's gate takes the user of the page's connection and looks up no process.
TEST_F(CoreServiceTest, WhoMayChangeSettingsIsDecidedByTheConnectionsUser) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::optional<gid_t> group = ServiceGroupId();
  // What to expect for nobody depends on the machine: without a service group it is refused, and
  // where nobody belongs to that group it is allowed.
  const bool nobodyInGroup = group && IsGroupMember(nobody->pw_uid, nobody->pw_gid, *group);
  struct Case {
    const char* name;
    std::uint32_t user;
    bool may;
  };
  // Run as root, the first two cases are the same user. NF_NO_USER stands for a connection whose
  // user could not be found, and it must be refused, not taken for some real user.
  const Case cases[] = {
      {"root", 0, true},
      {"the service's own user", static_cast<std::uint32_t>(::geteuid()), true},
      {"nobody, outside the group", nobody->pw_uid, nobodyInGroup},
      {"a user the kernel did not list", NF_NO_USER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core_->MayChangeSettings(c.user), c.may);
  }
}

}  // namespace
}  // namespace veq
