/*
 * A real TVEQFilterManager runs against a local HTTP server whose answers the tests choose, with
 * its files in a scratch data folder. Most tests bring in a small known registry, change what the
 * server offers or call the manager, and then compare four traces: events fired, addresses
 * requested, lines logged and files written. Updates run on a thread of their own, so tests wait
 * for them before checking. Where the timing matters, a gate holds one server answer until the
 * test has done its part.
 */
#include "foundation/filters/filter_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "foundation/exceptions.h"
#include "foundation/files/paths.h"
#include "foundation/files/resources.h"
#include "foundation/filters/filter_hosting.h"
#include "foundation/net/internet_component.h"
#include "tests/support/file_io.h"
#include "tests/support/https_test_server.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/recording_log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using nlohmann::json;
using test::HttpRequest;
using test::HttpResponse;
using test::HttpsTestServer;
using namespace std::chrono_literals;

constexpr auto kUpdateBound = 60s;  // an upper bound only: updates end as soon as they can

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The manager keeps a list under its id, so list 21 is FiltersDir plus "21.txt".
std::string ListPath(int id) { return Paths().FiltersDir + std::to_string(id) + ".txt"; }

std::vector<int> Ids(const std::vector<IFilterPtr>& filters) {
  std::vector<int> ids;
  for (const IFilterPtr& filter : filters) ids.push_back(filter->GetFilterId());
  return ids;
}

// The member names of a JSON file, in file order.
std::vector<std::string> Members(const std::string& path) {
  std::vector<std::string> names;
  // The ordered variant keeps members as they stand in the file; the plain json type would sort
  // them and hide the order written.
  const nlohmann::ordered_json file = nlohmann::ordered_json::parse(test::ReadFile(path));
  for (const auto& [name, value] : file.items()) names.push_back(name);
  return names;
}

// One entry of a registry the test server publishes.
struct Entry {
  // Tests index the entries by position and not by id: in BaseEntries, entries[1] is list 2 and
  // entries[2] is list 3.
  int id;
  int group;
  std::vector<int> tags;  // 1 orvane, 2 default:enabled, 3 default:visible, 5 lang:nl, 29 dev
  // Update tests give an entry a different time here to make the manager see the list as changed;
  // the same time means no download.
  std::string timeUpdated = "2024-06-01T00:00:00.000Z";
  std::string name = "List";
};

// Lists 1-3 on by default, language list 4 (nl) off and hidden, 900 never listed.
std::vector<Entry> BaseEntries() {
  return {{1, 1, {1, 2, 3}}, {2, 2, {1, 2, 3}}, {3, 3, {2, 3}}, {4, 4, {5}}, {900, 1, {2, 3, 29}}};
}

// Holds the server's answer to one request: the test learns that the request arrived and
// lets the answer go when it is ready.
struct Gate {
  explicit Gate(std::string held) : target(std::move(held)) {}
  void Open() {
    // Both the test and TearDown may open the same gate, and a second set_value on a promise
    // throws. call_once turns the later call into a no-op.
    std::call_once(opened, [this] { release.set_value(); });
  }

  const std::string target;
  // Fulfilled by the server thread when the held request comes in. A test takes the future from it
  // once, since a promise hands out its future a single time.
  std::promise<void> arrived;
  std::promise<void> release;
  // Members are initialized in the order they are declared, so this one has to stay below release,
  // whose future it takes.
  std::shared_future<void> released = release.get_future().share();
  std::once_flag opened;
};

// The carried data left out, as in a build that carries none.
constexpr TResourceTable kNoResources{nullptr, 0};

// Member order matters. The routes and their lock are declared before the server that reads them,
// the hosting variable after the server whose address it holds, and the manager last, so it is
// destroyed before the connection, log and event list it uses.
class FilterManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The paths come first because the manager under test works on files found through Paths().
    TVEQPath::Initialize(data_.Path(), "/opt/tessaline");
    manager_ = std::make_unique<TVEQFilterManager>();
    Wire(*manager_);
  }

  void TearDown() override {
    // The gate opens before the manager goes, because the manager's destructor waits for a running
    // update, and that update may be waiting for the held answer.
    if (held_) held_->Open();  // a failed test must not leave the server waiting
    manager_.reset();
  }

  // Turns each callback into one short line of text, so a test can compare a whole series of
  // events, with order and arguments, as a list of strings.
  void Wire(TVEQFilterManager& manager) {
    manager.SetLogger(log_);
    manager.SetInternetComponent(internet_.get());
    manager.OnFilterLoaded = [this](TVEQFilterManager&, bool success) {
      Record(std::string("Loaded ") + (success ? "true" : "false"));
    };
    manager.OnFilterUpdated = [this](TVEQFilterManager&, std::int32_t count) {
      Record("Updated " + std::to_string(count));
    };
    manager.OnUpdateComplete = [this](TVEQFilterManager&, bool success, std::int32_t count) {
      Record(std::string("Complete ") + (success ? "true " : "false ") + std::to_string(count));
    };
    manager.OnFilterStatusChanged = [this](TVEQFilterManager&, const std::vector<IFilterPtr>& lists,
                                           bool enabled, TFilterStateReason reason) {
      std::string ids;
      // The ids keep the order in which the manager passes them. "Status 4,2 off 4" means lists 4
      // and 2 in one event, the enabled flag false and the reason with number 4.
      for (const int id : Ids(lists)) ids += (ids.empty() ? "" : ",") + std::to_string(id);
      Record("Status " + ids + (enabled ? " on " : " off ") +
             std::to_string(static_cast<int>(reason)));
    };
  }

  void Record(std::string event) {
    // Callbacks arrive on the update thread as well as on the thread of the test, so the list
    // needs its lock.
    std::lock_guard lock(eventsLock_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> TakeEvents() {
    std::lock_guard lock(eventsLock_);
    // Taking the events also empties the list, so the next call returns just what was fired since
    // this one.
    return std::exchange(events_, {});
  }

  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
  std::string ListUrl(int id) const {
    return Url("/windows/filters/" + std::to_string(id) + ".txt");
  }

  // Builds the registry as text. The same entries give the same bytes each time, which lets tests
  // compare the saved registry file with the text that was served.
  std::string RegistryText(const std::vector<Entry>& entries) const {
    json registry = {{"groups", json::array()},
                     {"tags", json::parse(R"([{"tagId": 1, "keyword": "orvane"},
                        {"tagId": 2, "keyword": "default:enabled"},
                        {"tagId": 3, "keyword": "default:visible"},
                        {"tagId": 5, "keyword": "lang:nl"}, {"tagId": 29, "keyword": "build:dev"}])")},
                     {"filters", json::array()}};
    for (const Entry& entry : entries) {
      registry["filters"].push_back({{"filterId", entry.id},
                                     {"name", entry.name},
                                     {"groupId", entry.group},
                                     {"subscriptionUrl", ListUrl(entry.id)},
                                     {"timeUpdated", entry.timeUpdated},
                                     {"tags", entry.tags}});
    }
    return registry.dump(1);
  }

  // What the server answers for a path; anything else is 404.
  void Serve(const std::string& path, std::string body) {
    // The server thread may be looking up a route at this moment, hence the lock.
    std::lock_guard lock(routesLock_);
    routes_[path] = std::move(body);
  }
  void ServeRegistry(const std::vector<Entry>& entries) {
    Serve("/windows/filters.json", RegistryText(entries));
  }
  // Holds the next request for `target` until the gate opens.
  Gate& Hold(const std::string& target) {
    std::lock_guard lock(routesLock_);
    // Two references share the gate. The server drops gate_ when the request arrives, while held_
    // keeps the object alive for the test, which still uses the returned reference, and for
    // TearDown.
    held_ = std::make_shared<Gate>(target);
    gate_ = held_;
    return *held_;
  }
  HttpResponse Answer(const HttpRequest& request) {
    // A unique_lock is needed because the lock is given up and taken again halfway through.
    std::unique_lock lock(routesLock_);
    if (gate_ && gate_->target == request.Target) {
      // Clearing gate_ makes the hold work for one request; a later one for the same address is
      // answered at once.
      const std::shared_ptr<Gate> gate = std::exchange(gate_, nullptr);
      // Waiting with the lock held would block Serve, Hold and other requests until the gate
      // opens.
      lock.unlock();
      gate->arrived.set_value();
      gate->released.wait();
      lock.lock();
    }
    // The route is looked up after the wait, so a body replaced while the gate was closed is the
    // one that is sent.
    const auto route = routes_.find(request.Target);
    if (route == routes_.end()) return HttpResponse{404, "Not Found", {}, "missing"};
    return HttpResponse{200, "OK", {}, route->second};
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const HttpRequest& request : server_.Requests()) targets.push_back(request.Target);
    return targets;
  }

  // A loaded registry of BaseEntries with the files of lists 1 to 3 in place; events, log and
  // requests so far are forgotten.
  void LoadBase() {
    // With this registry file in place the load reads it and needs no carried copy or update.
    test::WriteFile(Paths().DefaultFiltersFile, RegistryText(BaseEntries()));
    // Lists 1 to 3 are on by default and would be downloaded if their files were missing. List 4
    // is off, so it needs no file and the load makes no request.
    for (const int id : {1, 2, 3}) test::WriteFile(ListPath(id), "old list " + std::to_string(id));
    manager_->LoadFilters();
    ASSERT_EQ(TakeEvents(), std::vector<std::string>{"Loaded true"});
    // The server's record of requests cannot be emptied, so its length is kept and NewTargets cuts
    // off that many from the front.
    requestsBefore_ = server_.Requests().size();
  }
  std::vector<std::string> NewTargets() const {
    std::vector<std::string> targets = Targets();
    targets.erase(targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(requestsBefore_));
    return targets;
  }
  std::vector<std::string> UpdateLog() const {
    std::vector<std::string> lines;
    for (const std::string& line : log_->Entries()) {
      // Other parts of the manager log under other marks, such as "[Filters]"; this keeps the
      // lines of the update.
      if (line.find("[FilterUpdate]") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // The lines logged from entry `from` on that a log file would get (all but Verbose ones).
  std::vector<std::string> FileLines(std::size_t from) const {
    std::vector<std::string> lines;
    const std::vector<std::string> entries = log_->Entries();
    for (std::size_t i = from; i < entries.size(); ++i) {
      if (!entries[i].starts_with("VERBOSE ")) lines.push_back(entries[i]);
    }
    return lines;
  }
  void RunUpdate() {
    // The call returns while the update runs on another thread, so the wait below is what makes
    // the checks that follow meaningful.
    manager_->CheckForUpdates(false);
    // ASSERT leaves just this helper when it fails; the calling test carries on and is reported as
    // failed.
    ASSERT_TRUE(manager_->WaitForUpdate(kUpdateBound));
  }

  test::TempDir data_;
  std::mutex routesLock_;  // guards routes_ and gate_
  std::map<std::string, std::string> routes_;
  std::shared_ptr<Gate> gate_;  // until its request arrives
  std::shared_ptr<Gate> held_;  // the test's own reference
  // The handler runs on a server thread and touches fixture members, which is why Answer locks
  // before it reads the routes.
  HttpsTestServer server_{HttpsTestServer::Transport::Plain,
                          [this](const HttpRequest& request) { return Answer(request); }};
  // Points the manager's hosting at the local server. It has to be set before the manager is
  // created in SetUp and is put back with the fixture.
  test::ScopedEnv hosting_{std::string(kFilterHostingEnv).c_str(), server_.BaseUrl().c_str()};
  std::unique_ptr<TVEQInternetComponent> internet_ =
      TVEQInternetComponent::CreateDirectConnection();
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
  std::mutex eventsLock_;
  std::vector<std::string> events_;
  std::size_t requestsBefore_ = 0;
  std::unique_ptr<TVEQFilterManager> manager_;
};

// --- Loading ---------------------------------------------------------------------------------

TEST_F(FilterManagerTest, FreshDataFolderFetchesTheEnabledListsFromTheMovedHosting) {
  // The carried registry switches on lists 1, 2, 3, 21 and 23. List 1 comes with the program, so
  // these four are left to download.
  for (const int id : {2, 3, 21, 23}) {
    Serve("/windows/filters/" + std::to_string(id) + ".txt", "list " + std::to_string(id));
  }
  manager_->LoadFilters();

  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Loaded true"});
  // These addresses come from the carried registry, which does not know the test server; the
  // hosting variable sends them there.
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{"/windows/filters/2.txt", "/windows/filters/3.txt",
                                      "/windows/filters/21.txt", "/windows/filters/23.txt"}));
  EXPECT_EQ(test::ReadFile(ListPath(21)), "list 21");
}

TEST_F(FilterManagerTest, FreshDataFolderLoadsTheCarriedRegistryAndList1) {
  manager_->SetInternetComponent(nullptr);  // the carried addresses are not the test server's
  manager_->LoadFilters();

  // Lists 2, 3, 21 and 23 are on but have no files. Without a connection no download is tried, and
  // that does not count as a failed load.
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Loaded true"});
  EXPECT_EQ(test::ReadFile(Paths().DefaultFiltersFile), ReadResourceText("default_filters"));
  EXPECT_EQ(test::ReadFile(ListPath(1)), ReadResourceText("filter1"));
  EXPECT_EQ(Ids(manager_->GetEnabledFilters()), (std::vector<int>{1, 2, 3, 21, 23}));
  EXPECT_EQ(manager_->GetAllFilters().size(), 43u);
  EXPECT_EQ(manager_->GetFilter(900), nullptr);
  EXPECT_TRUE(manager_->GetFilter(24)->GetVisible());
  EXPECT_FALSE(manager_->GetFilter(4)->GetVisible());
  EXPECT_EQ(manager_->GetFilter(4)->GetCountryCode(), "nl");
  EXPECT_EQ(Ids(manager_->GetFiltersByGroup(3)), (std::vector<int>{3, 31, 32}));
  EXPECT_FALSE(Exists(Paths().FilterSubscriptionsFile));  // loading saves nothing

  // A list 1 of the user's own is never overwritten by the carried one.
  test::WriteFile(ListPath(1), "||mine.example^");
  manager_->LoadFilters();
  EXPECT_EQ(test::ReadFile(ListPath(1)), "||mine.example^");
}

TEST_F(FilterManagerTest, LoadReadsTheThreeFilesAndDownloadsMissingLists) {
  std::vector<Entry> entries = BaseEntries();
  entries.push_back({3, 2, {1}, "", "Second list 3"});  // a repeated id keeps the first
  // No tags at all: the list is known but off and hidden by default, so it appears among all
  // filters and causes no download.
  entries.push_back({5, 4, {}});
  test::WriteFile(Paths().DefaultFiltersFile, RegistryText(entries));
  test::WriteFile(Paths().CustomFiltersFile, json({{"1000",
                                                    {{"filterId", 1000},
                                                     {"name", "Mine"},
                                                     {"subscriptionUrl", Url("/mine.txt")},
                                                     {"custom", true}}}})
                                                 .dump());
  // The member names "a" to "e" carry no meaning; a record belongs to the list in its "category".
  // The record for 77 matches no list and is ignored.
  test::WriteFile(Paths().FilterSubscriptionsFile, json::parse(R"({
      "a": {"category": 3, "enabled": false, "visible": true},
      "b": {"category": 4, "enabled": true},
      "c": {"category": 1, "enabled": false, "visible": false},
      "d": {"category": 1000, "enabled": true, "visible": true},
      "e": {"category": 77, "enabled": true}})")
                                                       .dump());
  // List 1 has a file but is recorded as off. Lists 2, 4 and 1000 end up on without files, so
  // those three are requested.
  test::WriteFile(ListPath(1), "list 1");
  Serve("/mine.txt", "||mine.example^");
  // List 4 is not served: its download fails.

  manager_->LoadFilters();

  // One failed download is enough to report false, yet the registry, the states and the lists that
  // did arrive are all in use afterwards.
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Loaded false"});
  EXPECT_EQ(Ids(manager_->GetAllFilters()), (std::vector<int>{1, 2, 3, 4, 5, 1000}));
  EXPECT_EQ(manager_->GetFilter(3)->GetName(), "List");
  // List 2 has no record and keeps its default, on. Lists 1 and 3 are on by default but recorded
  // as off, and 4 is off by default but recorded as on.
  EXPECT_EQ(Ids(manager_->GetEnabledFilters()), (std::vector<int>{2, 4, 1000}));
  // An own list with default:visible is always shown; a recorded state wins over defaults.
  EXPECT_TRUE(manager_->GetFilter(1)->GetVisible());
  // The record for list 4 has no "visible" member, which reads as hidden even though the list is
  // on.
  EXPECT_FALSE(manager_->GetFilter(4)->GetVisible());
  EXPECT_TRUE(manager_->GetFilter(1000)->GetCustom());
  EXPECT_EQ(test::ReadFile(ListPath(2)), "");  // 404 body never lands
  EXPECT_EQ(test::ReadFile(ListPath(1000)), "||mine.example^");
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/windows/filters/2.txt", "/windows/filters/4.txt",
                                                 "/mine.txt"}));
  // One line each, with the download client's reason and no promise of a next try.
  EXPECT_EQ(log_->Lines(), (std::vector<std::string>{
                               "[Filters] Download failed: filterId=2 name=List url=" + ListUrl(2) +
                                   " reason=HTTP status 404",
                               "[Filters] Download failed: filterId=4 name=List url=" + ListUrl(4) +
                                   " reason=HTTP status 404"}));
  EXPECT_EQ(manager_->GetFilter(4)->GetLastFailure().reason, "HTTP status 404");
  // Recording the failure rewrites the state file during the load. The member is now named after
  // the id, "4", where the file before had "b".
  EXPECT_EQ(json::parse(test::ReadFile(Paths().FilterSubscriptionsFile))["4"]["lastFailureReason"],
            "HTTP status 404");
}

TEST_F(FilterManagerTest, OutdatedRegistryIsReplacedAndItsListStatesForgotten) {
  manager_->SetInternetComponent(nullptr);
  // This file is valid JSON but has no "filters" array, so the load puts the carried registry in
  // its place.
  test::WriteFile(Paths().DefaultFiltersFile, R"({"categories": []})");
  // These records pull against the carried defaults: 1, 21 and 23 are on by default but recorded
  // as off, and 4 is recorded as on. The checks below tell which records survive.
  test::WriteFile(Paths().FilterSubscriptionsFile, R"({
      "1": {"category": 1, "enabled": false, "visible": true},
      "21": {"category": 21, "enabled": false, "visible": false},
      "23": {"category": 23, "enabled": false, "visible": false},
      "24": {"category": 24, "enabled": true, "visible": true},
      "4": {"category": 4, "enabled": true, "visible": true}})");
  struct stat before {};
  // The inode number identifies the file itself, so it shows whether the old file was edited or a
  // new one took its name.
  ASSERT_EQ(stat(Paths().FilterSubscriptionsFile.c_str(), &before), 0);

  manager_->LoadFilters();

  EXPECT_EQ(test::ReadFile(Paths().DefaultFiltersFile), ReadResourceText("default_filters"));
  EXPECT_EQ(Members(Paths().FilterSubscriptionsFile), (std::vector<std::string>{"1", "4"}));
  struct stat after {};
  ASSERT_EQ(stat(Paths().FilterSubscriptionsFile.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // replaced whole, never rewritten in place
  // List 1 stays off and 4 stays on because their records were kept. Lists 21 and 23 are back on
  // and 24 is off again because their records were dropped and the defaults apply.
  EXPECT_EQ(Ids(manager_->GetEnabledFilters()), (std::vector<int>{2, 3, 4, 21, 23}));
  EXPECT_TRUE(manager_->GetFilter(1)->GetVisible());
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Loaded true"});
}

TEST_F(FilterManagerTest, FirstStartWithoutCarriedRegistryLoadsThroughAnUpdate) {
  // With an empty table and no registry file there is nothing to load from, so LoadFilters starts
  // an update by itself.
  const test::ScopedSeam none(&SetResourceTable, &kNoResources);
  ServeRegistry(BaseEntries());
  for (const int id : {1, 2, 3}) Serve("/windows/filters/" + std::to_string(id) + ".txt", "l");

  manager_->LoadFilters();
  ASSERT_TRUE(manager_->WaitForUpdate(kUpdateBound));

  // The load is reported from within the update: first the new lists are in place, then come the
  // number of downloads and the result.
  EXPECT_EQ(TakeEvents(),
            (std::vector<std::string>{"Loaded true", "Updated 3", "Complete true 3"}));
  EXPECT_EQ(test::ReadFile(Paths().DefaultFiltersFile), RegistryText(BaseEntries()));
  EXPECT_EQ(Ids(manager_->GetEnabledFilters()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(test::ReadFile(ListPath(1)), "l");
  EXPECT_FALSE(Exists(Paths().FilterSubscriptionsFile));  // the states are still the defaults
  // A default-constructed time stands for no successful update yet, so any other value shows that
  // this one was recorded.
  EXPECT_NE(manager_->LastUpdated(), std::chrono::system_clock::time_point());
}

// --- State changes ---------------------------------------------------------------------------

TEST_F(FilterManagerTest, SwitchingOneListSavesAndReportsRealChangesOnly) {
  LoadBase();
  // Switching on a list without a file downloads it, so the file has to be on the server first.
  Serve("/windows/filters/4.txt", "||nl.example^");

  manager_->SetFilterEnabled(4, true);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Status 4 on 0"});
  // List 4 was hidden. Switching it on also shows it, and switching it off further down does not
  // hide it again.
  EXPECT_TRUE(manager_->GetFilter(4)->GetVisible());
  EXPECT_EQ(test::ReadFile(ListPath(4)), "||nl.example^");
  const json saved = json::parse(test::ReadFile(Paths().FilterSubscriptionsFile));
  EXPECT_EQ(saved["4"], json::parse(R"({"category": 4, "enabled": true, "visible": true})"));
  // All four known lists are written, not just the changed one. List 900 is in the registry but
  // was not taken in, so it has no record.
  EXPECT_EQ(saved.size(), 4u);

  // With the file gone, its return shows that the second call saved even though the state stayed
  // the same.
  std::filesystem::remove(Paths().FilterSubscriptionsFile);
  manager_->SetFilterEnabled(4, true);  // no change: no event, but saved
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(Exists(Paths().FilterSubscriptionsFile));

  manager_->SetFilterEnabled(4, false);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Status 4 off 0"});
  EXPECT_TRUE(manager_->GetFilter(4)->GetVisible());
  EXPECT_TRUE(Exists(ListPath(4)));  // switching off keeps the file
  // An unknown id is ignored without an event or an exception.
  manager_->SetFilterEnabled(77, true);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(FilterManagerTest, ApplySubscriptionsFiresOneGroupedEvent) {
  // An item holds the id, the wanted enabled state and the visible flag. In the first case 4 goes
  // on and 2 goes off, so one event names the lists switched on first, "4,2", with the flag off
  // and reason 4. The unknown 77 is left out. Changes in one direction only give reason 0.
  const struct {
    const char* name;
    std::vector<TFilterSubscription> items;
    std::vector<std::string> events;
    std::vector<int> enabled;
  } cases[] = {
      {"on and off",
       {{2, false, true}, {4, true, false}, {77, true, true}},
       {"Status 4,2 off 4"},
       {1, 3, 4}},
      {"only on", {{4, true, false}, {1, true, false}}, {"Status 4 on 0"}, {1, 2, 3, 4}},
      {"only off", {{1, false, true}, {3, false, true}}, {"Status 1,3 off 0"}, {2}},
      {"nothing changes", {{1, true, false}, {4, false, true}}, {}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // States saved by the case before would be read by the next load and would also make the check
    // for the file below pass by accident.
    std::filesystem::remove(Paths().FilterSubscriptionsFile);
    LoadBase();
    // List 4 is not on the server during these cases, so its download fails; it is switched on and
    // reported all the same.
    manager_->ApplySubscriptions(c.items);
    EXPECT_EQ(TakeEvents(), c.events);
    EXPECT_EQ(Ids(manager_->GetEnabledFilters()), c.enabled);
    // The file is written just when something changed. In the last case a differing visible flag
    // alone causes neither an event nor a save.
    EXPECT_EQ(Exists(Paths().FilterSubscriptionsFile), !c.events.empty());
  }
  // A list switched on while hidden counts as a change even when it was on already.
  test::WriteFile(Paths().FilterSubscriptionsFile, R"({"4": {"category": 4, "enabled": true}})");
  // LoadBase expects a successful load, and the record above switches list 4 on, so its missing
  // file has to be downloadable.
  Serve("/windows/filters/4.txt", "||nl.example^");
  LoadBase();
  // Checks the starting point: the list is on before the call, so the event below can come just
  // from its being hidden.
  ASSERT_TRUE(manager_->GetFilter(4)->GetEnabled());
  manager_->ApplySubscriptions({{4, true, false}});
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Status 4 on 0"});
  EXPECT_TRUE(manager_->GetFilter(4)->GetVisible());
}

TEST_F(FilterManagerTest, LanguageListSwitchesOnOnceAndRespectsTheUser) {
  LoadBase();
  Serve("/windows/filters/4.txt", "||nl.example^");

  manager_->EnableLanguageFilter("NL");
  // Switching on fires the plain change with reason 0, then a second event with reason 1 for the
  // language. The code "NL" matches the tag "lang:nl" whatever its case.
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Status 4 on 0", "Status 4 on 1"}));
  EXPECT_TRUE(manager_->GetFilter(4)->GetEnabled());
  EXPECT_EQ(json::parse(test::ReadFile(Paths().FilterSubscriptionsFile))["4"]["enabled"], true);

  // The list is already claimed for this language, so this call adds no event; the check below
  // sees just the user's switch-off.
  manager_->EnableLanguageFilter("nl");
  manager_->SetFilterEnabled(4, false);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Status 4 off 0"});
  // After the user switched the list off, its code no longer brings it back, in either spelling.
  // "de" has no list here and the empty code matches none.
  for (const char* code : {"nl", "Nl", "de", ""}) {
    SCOPED_TRACE(code);
    manager_->EnableLanguageFilter(code);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_FALSE(manager_->GetFilter(4)->GetEnabled());
  }
}

TEST_F(FilterManagerTest, LanguageListIsClaimedOnceByConcurrentPages) {
  LoadBase();
  Serve("/windows/filters/4.txt", "||nl.example^");
  std::vector<std::jthread> pages;
  for (int i = 0; i < 8; ++i) pages.emplace_back([this] { manager_->EnableLanguageFilter("nl"); });
  // Destroying a jthread joins it, so all eight calls have returned before the events are read.
  pages.clear();
  // One pair of events for eight calls: a single thread wins the claim and the others find it
  // taken. Checking and claiming in separate steps could let two through.
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Status 4 on 0", "Status 4 on 1"}));
}

// --- Custom lists ----------------------------------------------------------------------------

TEST_F(FilterManagerTest, CustomListsAreAddedByAddressAndRefusedWithClearErrors) {
  LoadBase();
  Serve("/mine.txt", "||mine.example^");
  Serve("/other.txt", "||other.example^");

  TFilterDetails mine;
  mine.name = "Mine";
  mine.subscriptionUrl = Url("/mine.txt");
  // No id was given, so the manager picks one; with no own lists present the first is 1000, well
  // away from the registry's ids.
  EXPECT_EQ(manager_->AddCustomFilter(mine), 1000);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Status 1000 on 3"});
  const IFilterPtr added = manager_->GetFilter(1000);
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(added->GetCustom() && added->GetEnabled() && added->GetVisible());
  EXPECT_TRUE(added->GetDefaultEnabled() && added->GetDefaultVisible());
  EXPECT_EQ(test::ReadFile(ListPath(1000)), "||mine.example^");
  EXPECT_EQ(Members(Paths().CustomFiltersFile), std::vector<std::string>{"1000"});
  EXPECT_FALSE(Exists(Paths().FilterSubscriptionsFile));  // not written by adding

  TFilterDetails numbered = mine;
  numbered.filterId = 1003;
  numbered.subscriptionUrl = Url("/other.txt");
  EXPECT_EQ(manager_->AddCustomFilter(numbered), 1003);
  TakeEvents();

  // File content and ids are noted here so that each refused attempt can be shown to have changed
  // neither.
  const std::string customFile = test::ReadFile(Paths().CustomFiltersFile);
  const std::vector<int> ids = Ids(manager_->GetAllFilters());
  TFilterDetails sameUrl = mine;
  // The server knows no "/MINE.TXT", yet the error is about a duplicate and not a failed download:
  // addresses are compared without regard to case, and before anything is fetched.
  sameUrl.subscriptionUrl = Url("/MINE.TXT");
  TFilterDetails takenId = mine;
  takenId.filterId = 1003;
  // This address is not served either, so the error about the id shows that ids are also checked
  // before the download.
  takenId.subscriptionUrl = Url("/third.txt");
  TFilterDetails unreachable = mine;
  unreachable.subscriptionUrl = Url("/missing.txt");
  const struct {
    const char* name;
    TFilterDetails details;
    const char* error;
  } refused[] = {
      {"same address in other case", sameUrl, "This filter URL already exists."},
      {"taken id", takenId, "Filter ID 1003 already exists."},
      {"download fails", unreachable, "Could not download the custom filter."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // EXPECT_THROW checks just the type of an exception; the catch block lets the test compare the
    // text the user gets to see.
    try {
      manager_->AddCustomFilter(c.details);
      ADD_FAILURE() << "added";
    } catch (const CustomVeqException& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
    EXPECT_EQ(Ids(manager_->GetAllFilters()), ids);
    EXPECT_EQ(test::ReadFile(Paths().CustomFiltersFile), customFile);
    EXPECT_TRUE(TakeEvents().empty());
  }

  // The next free id follows the largest.
  TFilterDetails next = mine;
  // The query part makes this a different address from "/other.txt", so it is not refused as a
  // duplicate.
  next.subscriptionUrl = Url("/other.txt?2");
  Serve("/other.txt?2", "||2.example^");
  // Ids 1000 and 1003 are in use. The gaps at 1001 and 1002 are not filled; the next id is 1003 +
  // 1.
  EXPECT_EQ(manager_->AddCustomFilter(next), 1004);
}

TEST_F(FilterManagerTest, WithoutAutoSaveCustomListsAreNeitherDownloadedNorWritten) {
  LoadBase();
  manager_->SetAutoSave(false);
  TFilterDetails mine;
  mine.subscriptionUrl = Url("/mine.txt");
  // "/mine.txt" is not served, so an attempt to download it would have raised here.
  EXPECT_EQ(manager_->AddCustomFilter(mine), 1000);
  EXPECT_FALSE(Exists(ListPath(1000)));
  EXPECT_FALSE(Exists(Paths().CustomFiltersFile));
  manager_->SetFilterEnabled(2, false);
  manager_->RemoveFilter(1000);
  EXPECT_FALSE(Exists(Paths().FilterSubscriptionsFile));
  // Events still report the changes in memory; auto-save governs just the files and the download.
  EXPECT_EQ(TakeEvents(),
            (std::vector<std::string>{"Status 1000 on 3", "Status 2 off 0", "Status 1000 off 2"}));
}

TEST_F(FilterManagerTest, RemovingAListSavesAndDeletesItsFile) {
  LoadBase();
  Serve("/mine.txt", "||mine.example^");
  TFilterDetails mine;
  mine.subscriptionUrl = Url("/mine.txt");
  manager_->AddCustomFilter(mine);
  TakeEvents();

  manager_->RemoveFilter(1000);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Status 1000 off 2"});
  EXPECT_FALSE(Exists(ListPath(1000)));
  // The file stays with an empty object in it once the last own list is gone.
  EXPECT_EQ(json::parse(test::ReadFile(Paths().CustomFiltersFile)), json::object());

  manager_->RemoveFilter(2);
  // The removed list loses its record along with its file, while the lists that are merely off,
  // such as 4, keep theirs.
  EXPECT_EQ(Members(Paths().FilterSubscriptionsFile), (std::vector<std::string>{"1", "3", "4"}));
  EXPECT_FALSE(Exists(ListPath(2)));
  // The list is gone by now, so the second call does nothing: the check below finds a single event
  // for both calls.
  manager_->RemoveFilter(2);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Status 2 off 2"});
  // Removing a registry list does not touch the registry file, so the next load reads its entry
  // again.
  manager_->LoadFilters();  // a registry list comes back with the registry
  EXPECT_NE(manager_->GetFilter(2), nullptr);
}

TEST_F(FilterManagerTest, NothingIsSavedBeforeALoadHasCompleted) {
  // No registry anywhere: the load waits for an update that is held at the registry.
  const test::ScopedSeam none(&SetResourceTable, &kNoResources);
  // An own list from an earlier run. A save made before it was read in would write the file
  // without it and lose it.
  const std::string userLists =
      json(
          {{"1000", {{"filterId", 1000}, {"subscriptionUrl", Url("/mine.txt")}, {"custom", true}}}})
          .dump();
  test::WriteFile(Paths().CustomFiltersFile, userLists);
  ServeRegistry(BaseEntries());
  for (const int id : {1, 2, 3}) Serve("/windows/filters/" + std::to_string(id) + ".txt", "l");
  // The main server is held: the new list comes from another one.
  HttpsTestServer lists(HttpsTestServer::Transport::Plain, [](const HttpRequest&) {
    return HttpResponse{200, "OK", {}, "||o^"};
  });
  Gate& gate = Hold("/windows/filters.json");
  manager_->LoadFilters();
  // Once the request has arrived, the update is surely under way and cannot finish, so the calls
  // below run in a known state.
  gate.arrived.get_future().wait();

  TFilterDetails other;
  other.subscriptionUrl = lists.BaseUrl() + "/other.txt";
  EXPECT_THROW(manager_->AddCustomFilter(other), CustomVeqException);
  EXPECT_EQ(test::ReadFile(Paths().CustomFiltersFile), userLists);
  // The own lists have not been read in yet, which is why saving them now would drop list 1000.
  EXPECT_EQ(manager_->GetFilter(1000), nullptr);

  gate.Open();
  ASSERT_TRUE(manager_->WaitForUpdate(kUpdateBound));
  EXPECT_EQ(test::ReadFile(Paths().CustomFiltersFile), userLists);
  // The own lists are read in when the update delivers the registry, and the file is the same as
  // before.
  ASSERT_NE(manager_->GetFilter(1000), nullptr);
  EXPECT_TRUE(manager_->GetFilter(1000)->GetCustom());
}

// --- Updates ---------------------------------------------------------------------------------

TEST_F(FilterManagerTest, UpdateDownloadsOnlyTheListsThatChanged) {
  LoadBase();
  std::vector<Entry> entries = BaseEntries();
  // Position 1 is list 2. Its newer time is the reason for its download; lists 1 and 3 keep their
  // times and files and are not requested.
  entries[1].timeUpdated = "2024-07-01T00:00:00.000Z";
  entries[1].name = "Vie privée 😀";  // three UTF-16 units fewer than bytes
  entries.push_back({6, 1, {2}});    // new, on by default, no file yet
  ServeRegistry(entries);
  // The log gives the length in UTF-16 units. The accented letter takes two bytes but one unit and
  // the emoji four bytes but two units, so the logged number is the size in bytes less 3.
  const std::string registry = RegistryText(entries);
  Serve("/windows/filters/2.txt", "new list 2");
  Serve("/windows/filters/6.txt", "new list 6");

  RunUpdate();

  EXPECT_EQ(NewTargets(),
            (std::vector<std::string>{"/windows/filters.json", "/windows/filters/2.txt",
                                      "/windows/filters/6.txt"}));
  // Replacing the lists counts as a load, so "Loaded true" comes first; an update that fails
  // leaves that event out.
  EXPECT_EQ(TakeEvents(),
            (std::vector<std::string>{"Loaded true", "Updated 2", "Complete true 2"}));
  EXPECT_EQ(UpdateLog(),
            (std::vector<std::string>{
                "VERBOSE [FilterUpdate] CheckForUpdates called. Force=False TaskActive=False "
                "InternetAssigned=True",
                "VERBOSE [FilterUpdate] Started.",
                "VERBOSE [FilterUpdate] Downloading filter registry.",
                "VERBOSE [FilterUpdate] Download complete. Content length=" +
                    std::to_string(registry.size() - 3),
                "VERBOSE [FilterUpdate] Filter 2 needs download.",
                "VERBOSE [FilterUpdate] Filter 6 needs download.",
                "VERBOSE [FilterUpdate] ProcessUpdate returned: True",
                "VERBOSE [FilterUpdate] default_filters saved.",
                "VERBOSE [FilterUpdate] filter subscriptions saved.",
                "INFO [FilterUpdate] Finished: success=True updated=2",
            }));
  // The registry is saved just as it was received, so the text on disk equals the text served,
  // byte for byte.
  EXPECT_EQ(test::ReadFile(Paths().DefaultFiltersFile), registry);
  EXPECT_EQ(test::ReadFile(ListPath(2)), "new list 2");
  EXPECT_EQ(test::ReadFile(ListPath(3)), "old list 3");
  EXPECT_EQ(manager_->GetFilter(2)->GetName(), "Vie privée 😀");
  EXPECT_EQ(Ids(manager_->GetEnabledFilters()), (std::vector<int>{1, 2, 3, 6}));
  EXPECT_EQ(Members(Paths().FilterSubscriptionsFile),
            (std::vector<std::string>{"1", "2", "3", "4", "6"}));
  EXPECT_NE(manager_->LastUpdated(), std::chrono::system_clock::time_point());

  // Nothing changed since: nothing but the registry is fetched.
  RunUpdate();
  // Three requests from the first update and one for the registry make four; the times saved with
  // the lists now match the server's.
  EXPECT_EQ(NewTargets().size(), 4u);
  EXPECT_EQ(TakeEvents(),
            (std::vector<std::string>{"Loaded true", "Updated 0", "Complete true 0"}));
}

TEST_F(FilterManagerTest, RegistryThatIsNotOneFailsTheUpdateAndChangesNothing) {
  // The cases share one manager, so their failures add up and the wait grows from 10 s to 20 s to
  // 40 s. Their order is part of the test.
  const struct {
    const char* name;
    const char* body;
    const char* reason;
    const char* nextTry;  // each failure doubles the wait
  } cases[] = {
      {"not JSON", "<html>maintenance</html>", "not a filter registry (no \"filters\" array)",
       "10 s"},
      {"no filters array", R"({"groups": [], "filters": {"1": {}}})",
       "not a filter registry (no \"filters\" array)", "20 s"},
      {"empty answer", "", "empty answer", "40 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading again does not reset the count of failures; otherwise the second case would announce
    // 10 s once more.
    LoadBase();
    const std::string registryFile = test::ReadFile(Paths().DefaultFiltersFile);
    Serve("/windows/filters.json", c.body);
    // The log keeps growing over the cases, so the lines of this update are those from here on.
    const std::size_t logged = log_->Entries().size();

    RunUpdate();

    // The count and completion events fire for a failed update too, so a listener waiting for the
    // end is not left hanging.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Updated 0", "Complete false 0"}));
    std::vector<std::string> lines = log_->Entries();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
    std::vector<std::string> expected = {
        "VERBOSE [FilterUpdate] CheckForUpdates called. Force=False TaskActive=False "
        "InternetAssigned=True",
        "VERBOSE [FilterUpdate] Started.",
        "VERBOSE [FilterUpdate] Downloading filter registry.",
        "VERBOSE [FilterUpdate] Download complete. Content length=" +
            std::to_string(std::string_view(c.body).size()),
        "WARNING [FilterUpdate] Download failed: registry url=" + Url("/windows/filters.json") +
            " reason=" + c.reason + "; next try in " + c.nextTry,
        "VERBOSE [FilterUpdate] Finished: success=False updated=0"};
    if (std::string_view(c.body).empty()) {
      // Position 4 lies between the "Download complete" line and the warning, which is where the
      // manager reports an answer without content.
      expected.insert(expected.begin() + 4, "VERBOSE [FilterUpdate] Empty response from server.");
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(manager_->LastDownloadFailure().reason, c.reason);
    EXPECT_EQ(test::ReadFile(Paths().DefaultFiltersFile), registryFile);
    EXPECT_FALSE(Exists(Paths().FilterSubscriptionsFile));
    EXPECT_EQ(Ids(manager_->GetAllFilters()), (std::vector<int>{1, 2, 3, 4}));
  }
}

TEST_F(FilterManagerTest, ListThatCannotBeDownloadedKeepsItsOldEntry) {
  LoadBase();
  std::vector<Entry> entries = BaseEntries();
  entries[1].timeUpdated = "2024-07-01T00:00:00.000Z";  // list 2: answered 404
  entries[2].timeUpdated = "2024-07-01T00:00:00.000Z";
  ServeRegistry(entries);
  Serve("/windows/filters/3.txt", "new list 3");
  const std::string registryFile = test::ReadFile(Paths().DefaultFiltersFile);

  RunUpdate();

  // List 3 arrived and counts as updated, but one failed list makes the update as a whole a
  // failure.
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Updated 1", "Complete false 1"}));
  EXPECT_EQ(log_->Lines(),
            std::vector<std::string>{"[FilterUpdate] Download failed: filterId=2 name=List url=" +
                                     ListUrl(2) + " reason=HTTP status 404; next try in 10 s"});
  // The old time stays in memory, so the next update still finds list 2 changed and asks for it
  // again. List 3 moves on by itself.
  EXPECT_EQ(manager_->GetFilter(2)->GetTimeUpdated(), "2024-06-01T00:00:00.000Z");
  EXPECT_EQ(manager_->GetFilter(3)->GetTimeUpdated(), "2024-07-01T00:00:00.000Z");
  EXPECT_EQ(test::ReadFile(ListPath(2)), "old list 2");
  EXPECT_EQ(test::ReadFile(ListPath(3)), "new list 3");
  // The registry file is replaced after a full success only; saved now, it would claim the new
  // list 2 although its old content is still on disk.
  EXPECT_EQ(test::ReadFile(Paths().DefaultFiltersFile), registryFile);
  EXPECT_EQ(manager_->LastUpdated(), std::chrono::system_clock::time_point());
  // The logged 10 s was the wait after this failure; the value here is already the doubled one for
  // the next.
  EXPECT_EQ(manager_->RetryDelay(), 20s);
}

TEST_F(FilterManagerTest, FailedListIsMarkedForTheDesktopUntilADownloadSucceeds) {
  LoadBase();
  std::vector<Entry> entries = BaseEntries();
  entries[1].timeUpdated = "2024-07-01T00:00:00.000Z";  // list 2: answered 404
  ServeRegistry(entries);
  const auto unixNow = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The moment of the failure is not known exactly, so it is bracketed by a clock reading before
  // the update and one after it.
  const std::int64_t before = unixNow();
  RunUpdate();
  const TDownloadFailure mark = manager_->GetFilter(2)->GetLastFailure();
  EXPECT_GE(mark.time, before);
  EXPECT_LE(mark.time, unixNow());
  EXPECT_EQ(mark.reason, "HTTP status 404");
  // An empty failure record means that the last download was fine or that there was none.
  EXPECT_EQ(manager_->GetFilter(1)->GetLastFailure(), TDownloadFailure{});
  EXPECT_EQ(manager_->LastDownloadFailure(), mark);
  // Saved with the states, only for the list that failed; the states themselves as before.
  json saved = json::parse(test::ReadFile(Paths().FilterSubscriptionsFile));
  // Comparing the whole record shows that the mark adds two members and leaves the three state
  // members as they were.
  EXPECT_EQ(saved["2"], json({{"category", 2},
                              {"enabled", true},
                              {"visible", true},
                              {"lastFailure", mark.time},
                              {"lastFailureReason", "HTTP status 404"}}));
  EXPECT_EQ(saved["1"], json::parse(R"({"category": 1, "enabled": true, "visible": true})"));

  // A list switched on that cannot be fetched is marked and saved too.
  manager_->SetFilterEnabled(4, true);
  EXPECT_EQ(json::parse(test::ReadFile(Paths().FilterSubscriptionsFile))["4"]["lastFailureReason"],
            "HTTP status 404");

  // The desktop program's own manager, which never downloads, reads the marks.
  {
    TVEQFilterManager desktop;
    // This second manager reads the same data folder. With auto-save off and no connection set, it
    // neither writes files nor downloads.
    desktop.SetAutoSave(false);
    desktop.LoadFilters();
    EXPECT_EQ(desktop.GetFilter(2)->GetLastFailure(), mark);
    EXPECT_EQ(desktop.GetFilter(3)->GetLastFailure(), TDownloadFailure{});
  }

  // A download that succeeds clears the mark, in memory and in the file.
  Serve("/windows/filters/2.txt", "new list 2");
  Serve("/windows/filters/4.txt", "||nl.example^");
  // Drops the event from switching on list 4, which would otherwise stand in front of the update's
  // own.
  TakeEvents();
  // Two lists are due: 2 because its entry still has the old time, and 4 because it is on without
  // a file.
  RunUpdate();
  EXPECT_EQ(TakeEvents(),
            (std::vector<std::string>{"Loaded true", "Updated 2", "Complete true 2"}));
  for (const int id : {2, 4}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(manager_->GetFilter(id)->GetLastFailure(), TDownloadFailure{});
    saved = json::parse(test::ReadFile(Paths().FilterSubscriptionsFile));
    // The two members are taken out of the record, not written as empty values.
    EXPECT_FALSE(saved[std::to_string(id)].contains("lastFailure"));
  }
  EXPECT_EQ(manager_->LastDownloadFailure(), TDownloadFailure{});
  // The success also ends the series of failures, so the wait is back at its first step.
  EXPECT_EQ(manager_->RetryDelay(), 10s);
}

TEST_F(FilterManagerTest, UnreachableHostingIsTriedLaterEachTimeWithOneLinePerFailure) {
  LoadBase();
  // Nothing listens on this port, so connecting fails at once and the test needs no time-out.
  const std::string port = std::to_string(test::ClosedLoopbackPort());
  const std::string closed = "http://127.0.0.1:" + port + "/windows/filters.json";
  manager_->SetUpdateUrl(closed);
  // The wait doubles from 10 s up to 2560 s. The next step would be 5120 s, but the limit is 3600
  // s, and it stays there.
  for (const int seconds : {10, 20, 40, 80, 160, 320, 640, 1280, 2560, 3600, 3600}) {
    SCOPED_TRACE(seconds);
    // Read before the update runs, this is the wait that the coming failure will announce; the
    // failure then moves it one step up.
    EXPECT_EQ(manager_->RetryDelay(), std::chrono::seconds(seconds));
    const std::size_t logged = log_->Entries().size();
    RunUpdate();
    const std::vector<std::string> lines = FileLines(logged);
    // A log file gets one line per failed update, however long the hosting stays away; the other
    // steps are logged as Verbose.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with("WARNING [FilterUpdate] Download failed: registry url=" + closed +
                             " reason=Failed to connect to 127.0.0.1 port " + port))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; next try in " + std::to_string(seconds) + " s")) << lines[0];
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Updated 0", "Complete false 0"}));
  }
  EXPECT_NE(manager_->LastDownloadFailure().time, 0);
  EXPECT_FALSE(Exists(Paths().FilterSubscriptionsFile));  // no list failed

  // An update that succeeds starts the series again.
  manager_->SetUpdateUrl(Url("/windows/filters.json"));
  ServeRegistry(BaseEntries());
  const std::size_t logged = log_->Entries().size();
  RunUpdate();
  EXPECT_EQ(TakeEvents(),
            (std::vector<std::string>{"Loaded true", "Updated 0", "Complete true 0"}));
  // A successful end is logged as INFO and so reaches the log file, while a failed end is Verbose
  // because the warning has said it already.
  EXPECT_EQ(FileLines(logged),
            std::vector<std::string>{"INFO [FilterUpdate] Finished: success=True updated=0"});
  EXPECT_EQ(manager_->LastDownloadFailure(), TDownloadFailure{});
  EXPECT_EQ(manager_->RetryDelay(), 10s);
  manager_->SetUpdateUrl(closed);
  RunUpdate();
  EXPECT_TRUE(log_->Lines().back().ends_with("; next try in 10 s")) << log_->Lines().back();
  // The new series has begun: the failure just logged announced 10 s, and the next one will
  // announce 20 s.
  EXPECT_EQ(manager_->RetryDelay(), 20s);
}

TEST_F(FilterManagerTest, WithoutInternetOrAddressNoUpdateRuns) {
  LoadBase();
  manager_->SetInternetComponent(nullptr);
  // Reported at once, on the caller's thread, by a manager a handler may call back.
  manager_->OnUpdateComplete = [this](TVEQFilterManager& sender, bool success, std::int32_t) {
    Record(std::string("Complete ") + (success ? "true " : "false ") + sender.UpdateUrl());
  };
  // A forced check without a connection ends at once with a failed completion, so whoever asked
  // for it gets an answer.
  manager_->CheckForUpdates(true);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Complete false " + FilterRegistryUrl()});
  manager_->SetUpdateUrl("");
  manager_->SetInternetComponent(internet_.get());
  // With an empty address an unforced check ends without an event or a request.
  manager_->CheckForUpdates(false);
  // A wait of zero returns true just when no update is running, so this shows that none was
  // started.
  EXPECT_TRUE(manager_->WaitForUpdate(0ms));
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(NewTargets().size(), 0u);
  // Forced checks are logged as INFO and the others as Verbose; both lines are written before the
  // manager decides that it cannot run.
  EXPECT_EQ(UpdateLog(),
            (std::vector<std::string>{"INFO [FilterUpdate] CheckForUpdates called. Force=True "
                                      "TaskActive=False InternetAssigned=False",
                                      "VERBOSE [FilterUpdate] CheckForUpdates called. Force=False "
                                      "TaskActive=False InternetAssigned=True"}));
}

// --- Concurrency -----------------------------------------------------------------------------

TEST_F(FilterManagerTest, SecondUpdateRequestWhileOneRunsOnlyLogs) {
  LoadBase();
  ServeRegistry(BaseEntries());
  Gate& gate = Hold("/windows/filters.json");
  manager_->CheckForUpdates(false);
  // Without this wait the second call might come before the first update had got going, or after
  // it had ended.
  gate.arrived.get_future().wait();

  manager_->CheckForUpdates(true);
  EXPECT_FALSE(manager_->WaitForUpdate(1ms));  // held at the registry: still running
  gate.Open();
  ASSERT_TRUE(manager_->WaitForUpdate(kUpdateBound));

  // One registry request and one set of events for two calls: the second neither starts an update
  // nor queues one.
  EXPECT_EQ(NewTargets(), std::vector<std::string>{"/windows/filters.json"});
  EXPECT_EQ(TakeEvents(),
            (std::vector<std::string>{"Loaded true", "Updated 0", "Complete true 0"}));
  EXPECT_THAT(UpdateLog(),
              ::testing::Contains("INFO [FilterUpdate] CheckForUpdates called. Force=True "
                                  "TaskActive=True InternetAssigned=True"));
}

TEST_F(FilterManagerTest, CancellingStopsBeforeTheNextList) {
  LoadBase();
  std::vector<Entry> entries = BaseEntries();
  entries[1].timeUpdated = entries[2].timeUpdated = "2024-07-01T00:00:00.000Z";
  ServeRegistry(entries);
  Serve("/windows/filters/2.txt", "new list 2");
  Serve("/windows/filters/3.txt", "new list 3");
  Gate& gate = Hold("/windows/filters/2.txt");
  manager_->CheckForUpdates(false);
  // The request for list 2 is in progress from here on, so the cancel below falls between two
  // known points: list 2 asked for, list 3 not yet.
  gate.arrived.get_future().wait();

  manager_->CancelUpdate();
  gate.Open();
  ASSERT_TRUE(manager_->WaitForUpdate(kUpdateBound));

  EXPECT_EQ(NewTargets(),
            (std::vector<std::string>{"/windows/filters.json", "/windows/filters/2.txt"}));
  // The download already in progress is finished and counted. The cancelled update still reports
  // its end, as a failure with the one list it got.
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Updated 1", "Complete false 1"}));
  EXPECT_EQ(test::ReadFile(ListPath(3)), "old list 3");
  EXPECT_EQ(manager_->GetFilter(3)->GetTimeUpdated(), "2024-06-01T00:00:00.000Z");
  EXPECT_EQ(UpdateLog().back(), "VERBOSE [FilterUpdate] Finished: success=False updated=1");
}

TEST_F(FilterManagerTest, CancelledDuringTheRegistryDownloadTheUpdateEndsSilently) {
  LoadBase();
  ServeRegistry(BaseEntries());
  Gate& gate = Hold("/windows/filters.json");
  manager_->CheckForUpdates(false);
  gate.arrived.get_future().wait();
  manager_->CancelUpdate();
  gate.Open();
  ASSERT_TRUE(manager_->WaitForUpdate(kUpdateBound));

  // Cancelled this early, the update fires no event at all, not even a completion; a cancel during
  // the lists does report one.
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(UpdateLog().back(), "VERBOSE [FilterUpdate] Update cancelled after download.");
}

TEST_F(FilterManagerTest, StateChangedDuringAnUpdateSurvivesTheListsReplacement) {
  LoadBase();
  std::vector<Entry> entries = BaseEntries();
  entries[1].timeUpdated = "2024-07-01T00:00:00.000Z";
  ServeRegistry(entries);
  Serve("/windows/filters/2.txt", "new list 2");
  Gate& gate = Hold("/windows/filters/2.txt");
  manager_->CheckForUpdates(false);
  gate.arrived.get_future().wait();

  // The update has already read the states it started from, so the new objects must take the state
  // over when they replace the old ones and not from an earlier copy.
  manager_->SetFilterEnabled(2, false);  // while its object is being replaced
  gate.Open();
  ASSERT_TRUE(manager_->WaitForUpdate(kUpdateBound));

  // Both changes have to be there: the user's switch-off and the new time from the registry.
  EXPECT_FALSE(manager_->GetFilter(2)->GetEnabled());
  EXPECT_EQ(manager_->GetFilter(2)->GetTimeUpdated(), "2024-07-01T00:00:00.000Z");
  EXPECT_EQ(json::parse(test::ReadFile(Paths().FilterSubscriptionsFile))["2"]["enabled"], false);
  // The switch is reported at once, while the update is still held; the events of the update
  // follow after the gate opens.
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Status 2 off 0", "Loaded true", "Updated 1",
                                                    "Complete true 1"}));
}

TEST_F(FilterManagerTest, DestroyingTheManagerCancelsAndJoinsTheUpdate) {
  LoadBase();
  std::vector<Entry> entries = BaseEntries();
  entries[1].timeUpdated = entries[2].timeUpdated = "2024-07-01T00:00:00.000Z";
  ServeRegistry(entries);
  Serve("/windows/filters/2.txt", "new list 2");
  Gate& gate = Hold("/windows/filters/2.txt");
  manager_->CheckForUpdates(false);
  gate.arrived.get_future().wait();

  // The destructor waits for the update, and the update waits for the gate. Destroying the manager
  // on this thread would block it before it could reach the line that opens the gate.
  std::jthread destroy([this] { manager_.reset(); });
  gate.Open();  // whether list 3 still comes depends on when the destructor cancels
  destroy.join();

  // The update ran to its end before the manager was gone; nothing fires afterwards.
  const std::vector<std::string> events = TakeEvents();
  // Reading the last entry of an empty list would be undefined, so the test stops here if nothing
  // was recorded.
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().starts_with("Complete ")) << events.back();
  // The level differs with the outcome, INFO for success and Verbose for failure, and the outcome
  // depends on timing, so just the text after the level is looked for.
  EXPECT_NE(UpdateLog().back().find(" [FilterUpdate] Finished: "), std::string::npos);
}

TEST_F(FilterManagerTest, QueriesRunWhileListsChangeAndUpdate) {
  LoadBase();
  std::vector<Entry> entries = BaseEntries();
  // Newer times on all entries make the update download lists and replace the objects while the
  // other threads read and switch them.
  for (Entry& entry : entries) entry.timeUpdated = "2024-07-01T00:00:00.000Z";
  ServeRegistry(entries);
  for (const int id : {1, 2, 3}) Serve("/windows/filters/" + std::to_string(id) + ".txt", "n");

  std::atomic<bool> done{false};
  // The filters are held through shared pointers taken by the query, so they have to stay usable
  // even when the manager swaps its lists during the loop.
  std::jthread reader([&] {
    while (!done.load()) {
      for (const IFilterPtr& filter : manager_->GetEnabledFilters()) {
        EXPECT_FALSE(filter->GetFilePath().empty());
      }
      // No list has this language, so the call goes through the lookup again and again without
      // changing a state.
      manager_->EnableLanguageFilter("de");
    }
  });
  manager_->CheckForUpdates(false);
  // Even rounds switch list 3 on and odd ones off. It starts on, so round 0 changes nothing and
  // the 49 after it do.
  for (int i = 0; i < 50; ++i) manager_->ApplySubscriptions({{3, i % 2 == 0, true}});
  ASSERT_TRUE(manager_->WaitForUpdate(kUpdateBound));
  // The reader loops until this is set, so it has to come before the join.
  done.store(true);
  reader.join();
  EXPECT_EQ(Ids(manager_->GetAllFilters()), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace veq
