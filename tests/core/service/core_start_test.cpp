// The start sequence of a core over the scripted network library: the stored applications list
// is in the kit's rules before the kit takes its first connection, the default masks serve only
// while no list was ever stored, and a connection at the start waits for the first engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/connections/connection.h"
#include "tests/core/service/started_core.h"

namespace veq {
namespace {

using json = nlohmann::json;

// Runs a whole core through Start() and checks it from two sides: the ordered calls that the
// scripted network library recorded, and the getters of the core's own objects. Tests that need an
// applications file write it before Start(), because that is when the core takes it up.
// TakeCalls() and TakeLog() empty what they return, so a reading covers only what happened since
// the last one.
class CoreStartTest : public test::StartedCoreTest {
 protected:
  std::string MakeProgram(const std::string& name) {
    const std::string path = env_.Dir() + "bin/" + name;
    test::WriteFile(path, "#!/bin/sh\n");
    return path;
  }
  // The applications file with the programs and their switches.
  static void StoreApps(const std::vector<std::pair<std::string, bool>>& apps) {
    // Starting from an object matters for an empty vector: the file then holds {}, a stored list
    // without programs, where a default json value would be written as null.
    json file = json::object();
    for (const auto& [path, enabled] : apps)
      file[path] = {{"fullPath", path}, {"enabled", enabled}};
    test::WriteFile(Paths().ApplicationsFile, file.dump());
  }
};

// Gives the position of the first exact match, or -1 when the call is absent. Since -1 is below
// any position, a caller that compares order must also check for >= 0, or a missing call would
// pass as an early one.
std::ptrdiff_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
  const auto found = std::find(calls.begin(), calls.end(), call);
  return found == calls.end() ? -1 : found - calls.begin();
}

TEST_F(CoreStartTest, TheStoredListIsInTheKitsRulesBeforeItsFirstConnection) {
  const std::string on = MakeProgram("on");
  const std::string off = MakeProgram("off");
  StoreApps({{on, true}, {off, false}});
  // Drops what was recorded before the start, so the positions below belong to the start alone.
  env_.TakeCalls();
  Start();

  const std::vector<std::string> calls = env_.TakeCalls();
  const std::ptrdiff_t init = IndexOf(calls, "nf_init");
  // An assertion that ends the test, because calls.begin() + init further down would point before
  // the list if init were -1.
  ASSERT_GE(init, 0);
  const std::ptrdiff_t filtered = IndexOf(calls, "nf_addRuleEx 18 0 " + on);
  const std::ptrdiff_t passed = IndexOf(calls, "nf_addRuleEx 0 1 " + off);
  EXPECT_TRUE(filtered >= 0 && filtered < init) << ::testing::PrintToString(calls);
  EXPECT_TRUE(passed >= 0 && passed < init) << ::testing::PrintToString(calls);
  // Counted from nf_init onwards: clearing the rules before it is allowed, clearing them again
  // afterwards is not.
  EXPECT_EQ(std::count(calls.begin() + init, calls.end(), "nf_deleteRules"), 0)
      << "the start writes the rules once";
  EXPECT_EQ(core_->NFSDK().GetFilter(), std::vector<std::string>{on});
  EXPECT_EQ(core_->NFSDK().GetPassedThrough(), std::vector<std::string>{off});
}

TEST_F(CoreStartTest, DefaultMasksOnlyWhileNoListWasEverStored) {
  const std::string on = MakeProgram("on");
  const std::vector<std::string> defaults = TCoreService::DefaultProcessMasks();
  // Makes sure the defaults are not empty. Otherwise the first row would compare two empty lists
  // and prove nothing.
  EXPECT_NE(std::find(defaults.begin(), defaults.end(), "/usr/lib/chromium/chromium"),
            defaults.end());
  // nullopt means no file and an empty vector means a file with {}. Neither names a program, yet
  // the first expects the default masks and the second an empty filter.
  const struct {
    const char* name;
    std::optional<std::vector<std::pair<std::string, bool>>> stored;
    std::vector<std::string> filtered;
  } cases[] = {
      {"no list stored", std::nullopt, defaults},
      {"an empty list", std::vector<std::pair<std::string, bool>>{}, {}},
      {"a list", std::vector<std::pair<std::string, bool>>{{on, true}}, {on}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the file of the case before has to go. A file that is already
    // absent is no error here.
    std::filesystem::remove(Paths().ApplicationsFile);
    if (c.stored) StoreApps(*c.stored);
    Start();
    EXPECT_EQ(core_->NFSDK().GetFilter(), c.filtered);
    EXPECT_TRUE(core_->NFSDK().GetPassedThrough().empty());
    core_->Stop();
    core_.reset();
  }
}

TEST_F(CoreStartTest, AConnectionAtTheStartWaitsForTheFirstEngine) {
  Start();
  // As the kit's thread asks: the answer comes once the engine is in place.
  const IConnectionPtr connection = std::make_shared<TConnection>(7);
  connection->SetRemoteAddress("203.0.113.9");
  connection->SetRemotePort(443);
  // Starts as the opposite of the expected answer, so cnFilter can only come from the call.
  TConnectionDecision decision = TConnectionDecision::cnBypass;
  core_->NFSDKFilterAdapterFilterConnection(connection, decision);
  EXPECT_EQ(decision, TConnectionDecision::cnFilter);
  EXPECT_GT(core_->Engine().GetRulesCount(), 0);
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.starts_with("INFO: [Core] Filtering engine ready: rules=");
                          }),
            1)
      << ::testing::PrintToString(log);
  // Tells an engine that arrived in time from a wait that was given up: the decision alone would
  // not show the difference.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.find("was not ready") != std::string::npos;
                          }),
            0);
}

}  // namespace
}  // namespace veq
