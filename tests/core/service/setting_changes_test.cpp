// Setting changes carried over to a started core: the protection switches and their lists, HTTPS
// filtering with its roots, local-traffic filtering, settings that only log, the timing line,
// and every setting changed at once from the command thread, another thread and a local-server
// WebSocket.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/local_proxy/local_proxy.h"
#include "platform/certs/system_trust_store.h"
#include "tests/core/local_proxy/websocket_client.h"
#include "tests/core/service/started_core.h"
#include "tests/platform/certs/nss_test_tools.h"
#include "tests/support/scoped_env.h"

namespace veq {
namespace {

using json = nlohmann::json;

using test::CountOf;

// Builds the payload of a "SetSetting" command and derives the type number from the JSON value:
// true gives 2, 3600 gives 1, and everything else gives 0, which is meant for texts. A fraction or
// an object would therefore be sent as type 0; the tests here pass booleans, integers and texts.
std::string SetSetting(const std::string& category, const std::string& name, const json& value) {
  const int type = value.is_boolean() ? 2 : value.is_number_integer() ? 1 : 0;
  return json({{"category", category}, {"name", name}, {"type", type}, {"value", value}}).dump();
}

class SettingChangesTest : public test::StartedCoreTest {
 protected:
  // The lists the engine filters with now. They can be fewer than EnabledLists gives, because a
  // protection switch that is off keeps its lists out of the engine but leaves them enabled. The
  // ids come in the engine's order, which the tests compare as well.
  std::vector<int> EngineLists() const {
    std::vector<int> lists;
    for (const TFilterInfo& info : core_->Engine().Filters()) lists.push_back(info.FilterId);
    return lists;
  }
  // The lists that are switched on in the filter manager, whatever the protection switches say.
  std::vector<int> EnabledLists() const {
    std::vector<int> lists;
    for (const IFilterPtr& filter : core_->FilterManager().GetEnabledFilters()) {
      lists.push_back(filter->GetFilterId());
    }
    return lists;
  }
};

TEST_F(SettingChangesTest, TrackersOnEnablesTheDefaultListsWhenAllAreOff) {
  // Lists 2 and 3 are on by default, 4 is not; all three are off.
  WriteLists({{1, 1}, {2, 2, false}, {3, 2, false}, {4, 2, false, false}});
  Start();
  // Switching off first makes the later switching on a real change. The log line counted at the
  // end is then expected twice, once for each direction.
  Command("SetSetting", SetSetting("RealTime", "Trackers", false));
  EXPECT_EQ(EngineLists(), std::vector<int>{1});

  Command("SetSetting", SetSetting("RealTime", "Trackers", true));
  // Lists 2 and 3 were stored as off and are now enabled, while 4 stays off because it is not a
  // default. Manager and engine must agree: enabling the lists without rebuilding the engine would
  // pass the first check and fail the second.
  EXPECT_EQ(EnabledLists(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(EngineLists(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(CountLine("INFO: [Settings] Changed: RealTime/Trackers"), 2u);
}

TEST_F(SettingChangesTest, TrackersOnWithOneListOnOnlyRebuilds) {
  WriteLists({{1, 1}, {2, 2, true}, {3, 2, false}});
  Start();
  Command("SetSetting", SetSetting("RealTime", "Trackers", false));
  EXPECT_EQ(EngineLists(), std::vector<int>{1});

  Command("SetSetting", SetSetting("RealTime", "Trackers", true));
  // List 3 stays off although the switch went on. One enabled list of the group, here 2, is enough
  // for the choice to be left as it was; the defaults come in only when the whole group is off.
  EXPECT_EQ(EnabledLists(), (std::vector<int>{1, 2}));
  EXPECT_EQ(EngineLists(), (std::vector<int>{1, 2}));
}

TEST_F(SettingChangesTest, SecurityOffDropsItsListsAndKeepsTheirSubscriptions) {
  WriteLists({{1, 1}, {3, 3}});
  Start();
  ASSERT_EQ(EngineLists(), (std::vector<int>{1, 3}));
  Command("SetSetting", SetSetting("RealTime", "Security", false));
  EXPECT_EQ(EngineLists(), std::vector<int>{1});
  // The engine has lost list 3 but the manager still counts it as enabled, so switching Security
  // on again can bring back the same choice.
  EXPECT_EQ(EnabledLists(), (std::vector<int>{1, 3}));
  bool subscribed = false;
  // Read from the file and not from the running core, to show that the stored subscription is
  // untouched too. The flag starts as false, so a missing entry for category 3 fails the test just
  // like a disabled one.
  for (const TFilterSubscription& state : ReadSubscriptionsFile(Paths().FilterSubscriptionsFile)) {
    if (state.category == 3) subscribed = state.enabled;
  }
  EXPECT_TRUE(subscribed);
}

TEST_F(SettingChangesTest, HttpsFilteringOffRemovesTheRootsAndClosesBrowserConnections) {
  struct Case {
    const char* name;
    bool removalFails;
  };
  const std::vector<Case> cases = {{"removed", false}, {"removal fails", true}};
  // The core is started once for both cases. Each round begins by switching HTTPS filtering on
  // again, since the round before left it off.
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command("SetSetting", SetSetting("App", "HTTPSFiltering", true));
    EXPECT_TRUE(core_->NFSDK().GetFilterHTTPS());
    ASSERT_TRUE(AwaitCertificates());
    // Set only after the roots are in, so that the installation is not disturbed and just the
    // removal fails.
    if (c.removalFails) trust_->FailRemoval();
    // Switching on may have its own pass over the browser connections. It is waited for and its
    // calls are taken away, so that the single pass counted below belongs to switching off.
    core_->BrowserConnections().Join();
    env_.TakeCalls();
    // The record of removals keeps growing over both cases, so the check further down is against
    // this count and not against zero.
    const std::size_t removed = trust_->Removed().size();
    Command("SetSetting", SetSetting("App", "HTTPSFiltering", false));
    EXPECT_FALSE(core_->NFSDK().GetFilterHTTPS());
    ASSERT_TRUE(AwaitSystemTask());
    // Holds in both cases: after a failed removal the roots no longer count as installed either.
    EXPECT_FALSE(core_->NFSDK().GetCertificatesInstalled());
    EXPECT_GT(trust_->Removed().size(), removed) << "the roots go";
    // The pass runs apart from the command, so its calls are complete only after the join.
    core_->BrowserConnections().Join();
    EXPECT_EQ(CountOf(env_.TakeCalls(), "nf_getTcpEndpoints"), 1u) << "one closing pass";
  }
  // A removal that fails must not show up as a setting that could not be applied.
  for (const std::string& line : TakeLog()) {
    EXPECT_FALSE(line.starts_with("ERROR: [Settings] Failed to apply")) << line;
  }
}

// Both roots go into the system store with one run of its update command when HTTPS filtering
// is switched on, and out again with one when it is switched off. The desktop programs are told
// at once that the work runs, and when it has ended, with the stores it did not reach: a store
// whose update fails and a browser database that cannot be read, each by name.
TEST_F(SettingChangesTest, HttpsOnAndOffChangeTheStoreWithOneUpdateRunAndTellTheirProgress) {
  const std::string runs = env_.Dir() + "update-runs";
  const std::string folder = env_.Dir() + "trusted/";
  // The store's update command appends one line to the file at each run, so the number of line
  // ends is the number of runs.
  const auto runCount = [&] {
    const std::string text = test::ReadFile(runs);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  const auto trusted = [&] {
    std::size_t files = 0;
    // With an error code the iterator of a folder that does not exist is simply at its end. The
    // count is then 0 and nothing is thrown.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      files += entry.path().extension() == ".crt" ? 1 : 0;
    }
    return files;
  };
  // All the progress messages so far, parsed so that they are compared as JSON and not by their
  // spelling. Earlier ones stay in the list, which is why the checks below index from a starting
  // count.
  const auto progress = [&] {
    std::vector<json> told;
    for (const std::string& data : Messages("RootsProgress")) told.push_back(json::parse(data));
    return told;
  };
  // Puts in a store over the same folder whose update command notes its run and then ends as
  // asked. The note is written before the exit, so a failing run leaves its line as well.
  const auto update = [&](const std::string& exit) {
    TCertUtils::SetSystemTrustStore(std::make_shared<TLocalCaFolderStore>(
        folder, std::vector<std::string>{"/bin/sh", "-c", "echo run >> " + runs + "; " + exit}));
  };
  update("exit 0");
  Start();
  // Brings the store to a known state, whatever the start put there. The two counts taken next are
  // the base for the rest of the test, which checks only what each change adds.
  Command("SetSetting", SetSetting("App", "HTTPSFiltering", false));
  ASSERT_TRUE(AwaitSystemTask());
  ASSERT_EQ(trusted(), 0u);
  const std::size_t before = runCount();
  const std::size_t told = progress().size();

  Command("SetSetting", SetSetting("App", "HTTPSFiltering", true));
  ASSERT_TRUE(AwaitSystemTask());
  ASSERT_TRUE(AwaitCertificates());
  EXPECT_EQ(trusted(), 2u) << "the kit's root and the system's own";
  EXPECT_EQ(runCount(), before + 1) << "one update for both roots";
  std::vector<json> steps = progress();
  // Two messages for each change, one when the work begins and one when it has ended. With the
  // base at told, switching on fills told and told + 1, switching off told + 2 and told + 3, and
  // the failing change at the end makes it told + 6. The size is asserted first because the
  // indexes depend on it.
  ASSERT_EQ(steps.size(), told + 2);
  EXPECT_EQ(steps[told], json::parse(R"({"enabled":true,"working":true,"failed":[]})"));
  EXPECT_EQ(steps[told + 1], json::parse(R"({"enabled":true,"working":false,"failed":[]})"));

  Command("SetSetting", SetSetting("App", "HTTPSFiltering", false));
  ASSERT_TRUE(AwaitSystemTask());
  EXPECT_EQ(trusted(), 0u);
  EXPECT_EQ(runCount(), before + 2) << "one update for both roots' removal";
  steps = progress();
  ASSERT_EQ(steps.size(), told + 4);
  EXPECT_EQ(steps[told + 2], json::parse(R"({"enabled":false,"working":true,"failed":[]})"));
  EXPECT_EQ(steps[told + 3], json::parse(R"({"enabled":false,"working":false,"failed":[]})"));

  // A store that fails is named, and so is a browser database that cannot be read.
  update("exit 1");
  std::vector<std::string> failing{"the system store"};
  // Without certutil just the system store is expected among the failures. With it, a plain text
  // file stands where dave's database would be, so it exists but cannot be read as one.
  if (test::HaveCertutil()) {
    const std::string database = Paths().UsersDir + "/dave/.pki/nssdb/cert9.db";
    test::WriteFile(database, "no database");
    failing.push_back(database);
  }
  Command("SetSetting", SetSetting("App", "HTTPSFiltering", true));
  ASSERT_TRUE(AwaitSystemTask());
  steps = progress();
  ASSERT_EQ(steps.size(), told + 6);
  EXPECT_TRUE(steps.back()["enabled"]);
  EXPECT_FALSE(steps.back()["working"]);
  const std::vector<std::string> failed = steps.back()["failed"];
  // Checks that each name is contained, not that the lists are equal, so the order and further
  // stores that failed do not matter.
  for (const std::string& store : failing) {
    EXPECT_THAT(failed, ::testing::Contains(store)) << steps.back().dump();
  }
}

// A browser database made after the roots went in (a new user, a browser's first run) gets both
// at the next GUI-online tick while HTTPS filtering is on, and none while it is off.
TEST_F(SettingChangesTest, DatabasesMadeLaterGetTheRootsAtTheNextTick) {
  if (!test::HaveCertutil()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
  test::WriteFile(Paths().AppDir + "nss/pwfile", "\n");
  Start();
  Command("SetSetting", SetSetting("App", "HTTPSFiltering", true));
  // The database below must be made after this first installation has ended. Otherwise the roots
  // could reach it that way, and the tick would have nothing to show.
  ASSERT_TRUE(AwaitCertificates());
  const std::string later = Paths().UsersDir + "/carol/.pki/nssdb";
  test::MakeNssDatabase(later, 9);
  TakeLog();

  // Taking the log empties it, so each call counts only the reports since the last one. That is
  // why the second tick can be expected to give 0 after the first gave 1.
  const auto reports = [this] {
    std::size_t count = 0;
    for (const std::string& line : TakeLog()) {
      count += line.starts_with("INFO: [Cert] Root certificates added to ") ? 1 : 0;
    }
    return count;
  };

  // The tick is called directly, so the test need not wait for the timer. The pass it starts has
  // to be awaited before the database is listed.
  core_->TimerGUIOnlineTimer();
  ASSERT_TRUE(AwaitNewDatabasesPass());
  const std::string listed = test::ListNss(later, 9);
  EXPECT_NE(listed.find("Tessaline 4"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Velmora Personal CA"), std::string::npos) << listed;
  EXPECT_EQ(reports(), 1u);
  core_->TimerGUIOnlineTimer();
  ASSERT_TRUE(AwaitNewDatabasesPass());
  EXPECT_EQ(reports(), 0u) << "nothing new";

  Command("SetSetting", SetSetting("App", "HTTPSFiltering", false));
  ASSERT_TRUE(AwaitSystemTask());
  // Switching off also cleans the database that got its roots from a tick and not from the first
  // installation.
  EXPECT_EQ(test::ListNss(later, 9).find("Velmora Personal CA"), std::string::npos);
  // A second new database, made while filtering is off. The same tick that filled carol's must
  // leave this one without the root.
  const std::string off = Paths().UsersDir + "/dave/.pki/nssdb";
  test::MakeNssDatabase(off, 9);
  core_->TimerGUIOnlineTimer();
  ASSERT_TRUE(AwaitNewDatabasesPass());
  EXPECT_EQ(test::ListNss(off, 9).find("Velmora Personal CA"), std::string::npos);
}

TEST_F(SettingChangesTest, LocalTrafficRewritesTheKitRules) {
  Start();
  // Drops the calls made by the start, so the counts below belong to this one change: the rules
  // are rewritten once and the open connections gone through once.
  env_.TakeCalls();
  Command("SetSetting", SetSetting("App", "FilterLocalTraffic", false));
  EXPECT_FALSE(core_->NFSDK().GetFilterLocal());
  core_->BrowserConnections().Join();
  const std::vector<std::string> calls = env_.TakeCalls();
  EXPECT_EQ(CountOf(calls, "nf_deleteRules"), 1u);
  EXPECT_EQ(CountOf(calls, "nf_getTcpEndpoints"), 1u);
}

TEST_F(SettingChangesTest, SomeChangesOnlyLog) {
  Start();
  struct Case {
    const char* name;
    std::string category, setting;
    json value;
  };
  const std::vector<Case> cases = {
      {"a Ghost setting read per request", "Ghost", "HideReferrer", true},
      {"a category without an applier", "Stats", "Probe", 7},
      {"an App setting read later", "App", "FilterUpdateInterval", 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Work left from the start or from the row before is waited for and its calls dropped.
    // Otherwise a late call could be charged to this row.
    core_->BrowserConnections().Join();
    env_.TakeCalls();
    TakeLog();
    Command("SetSetting", SetSetting(c.category, c.setting, c.value));
    // The whole log is compared, so an error or a timing line beside the "Changed" line would fail
    // too. The second join then gives a connection pass time to show itself before the calls are
    // expected to be empty.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"INFO: [Settings] Changed: " + c.category + "/" +
                                                  c.setting});
    core_->BrowserConnections().Join();
    EXPECT_TRUE(env_.TakeCalls().empty());
  }
}

TEST_F(SettingChangesTest, SlowChangesAreTimed) {
  Start();
  struct Case {
    int milliseconds;
    std::vector<std::string> lines;
  };
  // 200 ms gives no timing line while 251 ms does, so the limit lies between the two.
  const std::vector<Case> cases = {
      {300,
       {"INFO: [Settings] Changed: Stats/Probe", "INFO: [Settings] Applied Stats/Probe in 300 ms"}},
      {200, {"INFO: [Settings] Changed: Stats/Probe"}},
      {251,
       {"INFO: [Settings] Changed: Stats/Probe", "INFO: [Settings] Applied Stats/Probe in 251 ms"}},
  };
  // Counts up so that each row stores a new value, and each write is a change that gets logged.
  int value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    // The first reading starts the change, the second ends it.
    auto reading = std::make_shared<int>(0);
    // The stopwatch answers from a counter, so no real time has to pass. For 251 the first reading
    // gives the start and the next one the start plus 251 ms, and the log shows exactly that
    // difference. The counter is shared by pointer so that copies of the function go on counting
    // together.
    core_->SetStopwatch([reading, c] {
      const auto start = std::chrono::steady_clock::time_point(std::chrono::hours(1));
      return (*reading)++ == 0 ? start : start + std::chrono::milliseconds(c.milliseconds);
    });
    TakeLog();
    core_->Settings().SetValue("Stats", "Probe", std::int32_t{++value},
                               TSettingDataType::sdtInteger);
    EXPECT_EQ(TakeLog(), c.lines);
  }
}

// One setting change, as "SetSetting" carries it.
struct Change {
  std::string category, name;
  json value;
};

// Every App, RealTime and Ghost setting the desktop program writes, twice off and on.
std::vector<Change> EveryChange() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> booleans = {
      {"App",
       {"AutoUpdate", "LaunchAtStartup", "HTTPSFiltering", "FilterLocalTraffic", "AnonymousData",
        "AutoLanguage", "BankingExcluded", "OrvaneManager"}},
      {"RealTime", {"AdBlocking", "Trackers", "Security", "Annoyances"}},
      {"Ghost",
       {"Enabled", "DoNotTrack", "RemoveGHeader", "HideSearchQueries", "HideReferrer",
        "HideUserAgent", "DestroyCookies", "HideIpAddress", "DisableChromeReporting",
        "DisableTelemetry", "DisableAdId"}},
  };
  std::vector<Change> changes;
  // Each round has 23 switches and 3 other settings, 26 changes in all, which makes 104 over the
  // four rounds. The order matters to the threaded test: the list begins with off and ends with
  // on, so a thread that runs through it backwards ends on the opposite values.
  for (const bool on : {false, true, false, true}) {
    for (const auto& [category, names] : booleans) {
      for (const std::string& name : names) changes.push_back({category, name, on});
    }
    changes.push_back({"App", "ExcludedIPRanges", on ? "198.51.100.0/24" : ""});
    changes.push_back({"App", "FilterUpdateInterval", on ? 3600 : 86400});
    changes.push_back({"Ghost", "DestroyCookiesTime", on ? 5 : 10});
  }
  return changes;
}

TEST_F(SettingChangesTest, EverySettingAtOnceFromSeveralThreads) {
  // The test's socket stands in for one the kit opened for a program of the test's own user.
  const test::ScopedEnv kitUser("VEQ_FAKE_NF_UPSTREAM_USER", std::to_string(::geteuid()).c_str());
  WriteLists({{1, 1}, {2, 2}, {3, 3}, {5, 5}});
  Start();
  ASSERT_NE(core_->LocalProxy(), nullptr);
  const std::uint16_t port = core_->LocalProxy()->Ports().PortV4;
  ASSERT_NE(port, 0);
  const std::string key = TSettingsComponent::GetUUID();
  // The origin the extension's socket gives below, stored before that thread connects.
  core_->Settings().SetValue("App", "ExtensionOrigins", std::string("chrome-extension://abc"),
                             TSettingDataType::sdtString);
  const std::vector<Change> changes = EveryChange();

  // A browser extension sends its lists over the local server the whole time, each time with a
  // new version, which the store keeps.
  std::atomic<bool> done = false;
  std::atomic<int> answered = 0;
  std::thread extension([&] {
    boost::asio::io_context io;
    test::WebSocketClient socket(io, port, "chrome-extension://abc");
    // Runs until the other writers have finished, but for at least 20 rounds, so a quick run of
    // the commands still leaves enough requests for the check at the end. The version is round +
    // 2, so it starts at 2 and no two requests carry the same one.
    for (int round = 0; !done || round < 20; ++round) {
      socket.Send(json({{"client", "EXT"},
                        {"key", key},
                        {"type", "settings"},
                        {"action", "set"},
                        {"version", round + 2},
                        {"rules", {"example.org##.ad" + std::to_string(round)}},
                        {"whitelist", json::array()}})
                      .dump());
      if (json::parse(socket.Read(), nullptr, false).value("result", false)) ++answered;
    }
  });
  // Another thread writes the same settings straight into the store, last first.
  std::thread writer([&] {
    // Going backwards, this thread meets the command thread midway and the two write opposite
    // values to the same settings. It bypasses the command and writes to the store directly, so
    // changes are applied from two threads at once.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
      TSettingValue setting;
      ASSERT_TRUE(SettingValueFromJson(
          nlohmann::ordered_json::parse(SetSetting(change->category, change->name, change->value)),
          setting));
      core_->Settings().SetValue(setting.Category, setting.Name, setting.Value, setting.DataType);
    }
  });
  for (const Change& change : changes) {
    Command("SetSetting", SetSetting(change.category, change.name, change.value));
  }
  // The order matters. The extension must stay busy until both writers are through, and it leaves
  // its loop only once done is set, so joining it before that would wait forever.
  writer.join();
  done = true;
  extension.join();

  // Whichever thread came last, the running core follows the stored values.
  TSettingsComponent& settings = core_->Settings();
  // Which thread wrote last differs from run to run, so no fixed values can be expected. The
  // running state is compared with what the store holds at the end.
  EXPECT_EQ(core_->NFSDK().GetFilterHTTPS(), settings.GetHTTPSFiltering());
  EXPECT_EQ(core_->NFSDK().GetFilterLocal(), settings.GetFilterLocalTraffic());
  EXPECT_EQ(core_->NFSDK().GetExcludedIPRanges(), settings.GetExcludedIPRanges());
  const std::vector<int> lists = EngineLists();
  // True only if the engine has the list exactly once. A list taken in twice by overlapping
  // rebuilds would count as not taken and fail against a switch that is on.
  const auto taken = [&](int id) { return std::count(lists.begin(), lists.end(), id) == 1; };
  // Each of the four lists written at the start stands for one protection switch: 1 for
  // AdBlocking, 2 for Trackers, 3 for Security and 5 for Annoyances.
  EXPECT_EQ(taken(1), settings.GetAdBlocking());
  EXPECT_EQ(taken(2), settings.GetTrackers());
  EXPECT_EQ(taken(3), settings.GetSecurity());
  EXPECT_EQ(taken(5), settings.GetAnnoyances());

  EXPECT_GE(answered.load(), 20);
  // Every request changes it.
  EXPECT_EQ(CountLine("INFO: [Settings] Changed: App/SyncVersion"),
            static_cast<std::size_t>(answered.load()));
  for (const std::string& line : TakeLog()) {
    EXPECT_FALSE(line.starts_with("ERROR: [Settings]")) << line;
  }
}

}  // namespace
}  // namespace veq
