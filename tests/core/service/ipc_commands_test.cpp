// The desktop program's commands through HandleIpcCommand on a started core: exact names, the
// settings command and its policy lock, custom lists, applications, the client's greeting and
// state, request logging, the certificate repair, and payloads that are not what a command
// needs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/settings/reg_utils.h"
#include "tests/core/service/started_core.h"
#include "tests/support/https_test_server.h"

namespace veq {
namespace {

using json = nlohmann::json;

std::size_t CountOf(const std::vector<std::string>& entries, const std::string& entry) {
  return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
}

class IpcCommandsTest : public test::StartedCoreTest {
 protected:
  // An executable file of the test's folder (a lower-case path, as the list stores it).
  std::string MakeProgram(const std::string& name) {
    const std::string path = env_.Dir() + "bin/" + name;
    test::WriteFile(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    return path;
  }
};

TEST_F(IpcCommandsTest, NamesAreComparedExactly) {
  Start();
  TakeLog();
  Command("setsetting", R"({"category":"RealTime","name":"Trackers","type":2,"value":false})");
  Command("initacc");
  EXPECT_TRUE(core_->Settings().GetTrackers());
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Count("InitAcc"), 1u) << "only the start's";
}

TEST_F(IpcCommandsTest, SetSettingIgnoresWhatItCannotRead) {
  Start();
  const std::string warning =
      "WARNING: [Settings] Ignored SetSetting with an unknown type or no value.";
  struct Case {
    const char* name;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"type 6", R"({"category":"RealTime","name":"Trackers","type":6,"value":false})"},
      {"JSON type with an array",
       R"({"category":"RealTime","name":"Trackers","type":5,"value":[false]})"},
      {"no payload", ""},
      {"an array", "[2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeLog();
    Command("SetSetting", c.data);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{warning});
    EXPECT_TRUE(core_->Settings().GetTrackers());
  }

  Command("SetSetting", R"({"category":"Ghost","name":"HideReferrer","type":2,"value":true})");
  EXPECT_TRUE(core_->Settings().GetGhost().GetHideReferrer());
}

TEST_F(IpcCommandsTest, PolicyLocksHttpsFilteringOnly) {
  OpenProductRegistry(2, false)->setRegSetting("HTTPSFiltering", std::int32_t{0});
  Start();
  ASSERT_TRUE(core_->HTTPSPolicyEnforced());
  ASSERT_FALSE(core_->Settings().GetHTTPSFiltering());
  TakeLog();

  Command("SetSetting", R"({"category":"App","name":"HTTPSFiltering","type":2,"value":true})");
  EXPECT_EQ(TakeLog(),
            std::vector<std::string>{"INFO: [Settings] HTTPS filtering toggle blocked by policy."});
  EXPECT_FALSE(core_->Settings().GetHTTPSFiltering());

  Command("SetSetting", R"({"category":"App","name":"FilterLocalTraffic","type":2,"value":false})");
  EXPECT_FALSE(core_->Settings().GetFilterLocalTraffic());
  EXPECT_FALSE(core_->NFSDK().GetFilterLocal());
}

TEST_F(IpcCommandsTest, AddFilterWithoutAHostAnswersFailure) {
  Start();
  TakeLog();
  const json details = {{"filterId", 0},
                        {"name", "My list"},
                        {"subscriptionUrl", "https:///list.txt"},
                        {"homepage", "https://lists.example/"}};
  Command("AddFilter", json({{"filter", details}}).dump());
  ASSERT_EQ(Count("AddFilterResult"), 1u);
  const json answer = json::parse(Messages("AddFilterResult")[0]);
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["filter"]["name"], "My list");
  EXPECT_EQ(answer["filter"]["subscriptionUrl"], "https:///list.txt");
  EXPECT_EQ(answer["filter"]["homepage"], "https://lists.example/");
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                           "INFO: [Filters] Adding custom filter.",
                           "ERROR: [Filters] Failed to add filter: CustomVeqException: Invalid "
                           "filter subscription URL."}));
  EXPECT_EQ(core_->FilterManager().GetFilter(1000), nullptr);

  Command("AddFilter", R"({"details":{}})");
  EXPECT_EQ(Count("AddFilterResult"), 1u) << "no answer without a filter";
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"ERROR: [IPC] Failed to handle command AddFilter: "
                                                "CustomVeqException: The command's data has no "
                                                "\"filter\"."});
}

TEST_F(IpcCommandsTest, AddFilterStoresAUserListFrom1000) {
  test::HttpsTestServer lists(test::HttpsTestServer::Transport::Plain,
                              [](const test::HttpRequest&) {
                                test::HttpResponse response;
                                response.Body = "! Title: Mine\n||ads.example^\n";
                                return response;
                              });
  Start();
  // An id of the registry's range asked for: the list still takes one from 1000.
  const json details = {
      {"filterId", 5}, {"name", "Mine"}, {"subscriptionUrl", lists.BaseUrl() + "/mine.txt"}};
  Command("AddFilter", json({{"filter", details}}).dump());
  ASSERT_EQ(Count("AddFilterResult"), 1u);
  const json answer = json::parse(Messages("AddFilterResult")[0]);
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["filter"]["filterId"], 1000);
  EXPECT_EQ(answer["filter"]["subscriptionUrl"], lists.BaseUrl() + "/mine.txt");
  ASSERT_NE(core_->FilterManager().GetFilter(1000), nullptr);
  EXPECT_TRUE(core_->FilterManager().GetFilter(1000)->GetEnabled());
  EXPECT_EQ(core_->FilterManager().GetFilter(5), nullptr);
}

TEST_F(IpcCommandsTest, AddFilteredAppsAddsWhatExistsOnce) {
  Start();
  const std::string program = MakeProgram("browser");
  const std::string missing = env_.Dir() + "bin/missing";
  TakeLog();
  env_.TakeCalls();
  Command("AddFilteredApps", json({{"apps",
                                    {{{"fullPath", missing}, {"enabled", true}},
                                     {{"fullPath", program}, {"enabled", true}}}}})
                                 .dump());
  EXPECT_EQ(core_->FilteredApps().GetPaths(), std::vector<std::string>{program});
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(CountOf(log, "WARNING: [Apps] Failed to add, file not found: " + missing), 1u);
  EXPECT_EQ(CountOf(log, "INFO: [Apps] Added: " + program), 1u);
  EXPECT_EQ(CountOf(log, "INFO: [Apps] Filtered apps list updated."), 1u);
  EXPECT_EQ(CountOf(env_.TakeCalls(), "nf_deleteRules"), 1u) << "the kit's rules, once";
  EXPECT_TRUE(json::parse(test::ReadFile(Paths().ApplicationsFile)).contains(program));

  // Nothing there: nothing saved, the kit left alone.
  Command("AddFilteredApps", json({{"apps", {{{"fullPath", missing}, {"enabled", true}}}}}).dump());
  EXPECT_EQ(CountOf(TakeLog(), "INFO: [Apps] Filtered apps list updated."), 0u);
  EXPECT_EQ(CountOf(env_.TakeCalls(), "nf_deleteRules"), 0u);
}

TEST_F(IpcCommandsTest, EditFilteredAppByAction) {
  Start();
  const std::string program = MakeProgram("browser");
  Command("AddFilteredApps", json({{"apps", {{{"fullPath", program}, {"enabled", true}}}}}).dump());
  // The kit: the switched-on programs filtered, the switched-off ones passed by the explicit
  // proxy; a stored list, even an empty one, replaces the default masks.
  struct Case {
    const char* name;
    int action;
    bool enabled;
    std::vector<std::string> paths, enabledPaths, passedThrough;
  };
  const std::vector<Case> cases = {
      {"other action: nothing", 2, false, {program}, {program}, {}},
      {"edit", 0, false, {program}, {}, {program}},
      {"delete", 1, false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeLog();
    env_.TakeCalls();
    Command("EditFilteredApp",
            json({{"app", {{"fullPath", program}, {"enabled", c.enabled}}}, {"action", c.action}})
                .dump());
    EXPECT_EQ(core_->FilteredApps().GetPaths(), c.paths);
    EXPECT_EQ(core_->FilteredApps().GetEnabledPaths(), c.enabledPaths);
    EXPECT_EQ(core_->NFSDK().GetFilter(), c.enabledPaths);
    EXPECT_EQ(core_->NFSDK().GetPassedThrough(), c.passedThrough);
    EXPECT_EQ(CountOf(TakeLog(), "INFO: [Apps] Filtered apps list updated."), 1u);
    EXPECT_EQ(CountOf(env_.TakeCalls(), "nf_deleteRules"), 1u) << "the list goes to the kit";
  }
}

TEST_F(IpcCommandsTest, ClientGreetingAndOnlineFlag) {
  Start();
  Command("Init");
  ASSERT_EQ(Count("InitAcc"), 2u) << "the start's and the answer";
  EXPECT_EQ(Messages("InitAcc")[1], "");
  EXPECT_TRUE(GuiOnline);

  const std::size_t states = Count("StateSetTo");
  Command("InitClient");
  ASSERT_GE(Count("StateSetTo"), states + 1);
  EXPECT_TRUE(json::parse(Messages("StateSetTo").back()).contains("enabledFiltersCount"));
  EXPECT_FALSE(std::filesystem::is_empty(SystemFolders().AutostartDir)) << "the Run entry again";

  Command("Quit");
  EXPECT_FALSE(GuiOnline);
  Command("NoSuchCommand");
  EXPECT_TRUE(GuiOnline) << "any command marks the desktop program online";
  Command("QuitForce");
  EXPECT_FALSE(GuiOnline);

  Command("ShowMainForm", "{}");
  ASSERT_EQ(Count("ShowMainForm"), 1u);
  EXPECT_EQ(Messages("ShowMainForm")[0], "");
}

TEST_F(IpcCommandsTest, SetLoggingSwitchesTheReports) {
  Start();
  ASSERT_TRUE(AwaitMessages("StateSetTo", 1)) << "the start's rebuild";
  const std::size_t states = Count("StateSetTo");
  Command("SetCustomRules", R"({"rules":["198.51.100.7$network"]})");
  ASSERT_TRUE(AwaitMessages("StateSetTo", states + 1)) << "the rebuild with the user's rule";
  ASSERT_EQ(core_->UserRules().GetItems(), std::vector<std::string>{"198.51.100.7$network"});

  Command("SetLogging", R"({"enabled":true})");
  EXPECT_TRUE(RequestLogging);
  core_->DecideConnection("198.51.100.7", 443, 1, "/usr/bin/curl");
  EXPECT_EQ(Count("Log"), 1u);

  Command("SetLogging", R"({"enabled":false})");
  core_->DecideConnection("198.51.100.7", 443, 2, "/usr/bin/curl");
  EXPECT_EQ(Count("Log"), 1u);
  EXPECT_EQ(CountLine("INFO: [Core] Request logging enabled."), 1u);
  EXPECT_EQ(CountLine("INFO: [Core] Request logging disabled."), 1u);
}

TEST_F(IpcCommandsTest, ListAndExclusionCommands) {
  WriteLists({{1, 1}, {2, 2}});
  Start();
  struct Case {
    const char* command;
    std::string data;
    std::string line;  // the command's own line, "" for none
  };
  const std::vector<Case> cases = {
      {"SetWhitelistRules", R"({"domains":["a.example","b.example"]})",
       "INFO: [Rules] Whitelist updated: count=2"},
      {"SetFilterState", R"({"states":[{"category":2,"enabled":false,"visible":true}]})",
       "INFO: [Filters] Filter states applied: count=1"},
      {"RemoveFilter", R"({"category":1})", "INFO: [Filters] Removing filter: filterId=1"},
      {"CheckFiltersUpdate", "", "INFO: [FilterUpdate] Manual check requested."},
      {"SetHTTPSExclusion", R"({"domain":"bank.example","isAdded":true})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TakeLog();
    Command(c.command, c.data);
    const std::vector<std::string> log = TakeLog();
    if (!c.line.empty()) {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front(), c.line);
    }
    for (const std::string& line : log) EXPECT_FALSE(line.starts_with("ERROR")) << line;
  }
  EXPECT_EQ(core_->Whitelist().GetItems(), (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_FALSE(core_->FilterManager().GetFilter(2)->GetEnabled());
  EXPECT_EQ(core_->FilterManager().GetFilter(1), nullptr);
  EXPECT_TRUE(core_->HttpsRules().IsHostTrusted("bank.example"));
}

TEST_F(IpcCommandsTest, ReinstallCertificateImportsAgain) {
  Start();
  Command("SetSetting", R"({"category":"App","name":"HTTPSFiltering","type":2,"value":true})");
  ASSERT_TRUE(AwaitCertificates());
  ASSERT_TRUE(AwaitLine("INFO: [Cert] Verifying certificates: completed."));
  Command("ReinstallCertificate");
  EXPECT_TRUE(AwaitLine("INFO: [Cert] Verifying certificates: completed.", 2));
  EXPECT_EQ(CountLine("INFO: [Cert] Reinstalling root certificate."), 1u);
  EXPECT_EQ(CountLine("INFO: [Cert] Verifying certificates..."), 2u);
  EXPECT_TRUE(AwaitCertificates());
}

TEST_F(IpcCommandsTest, BadPayloadsStopAtTheBoundary) {
  WriteLists({{1, 1}});
  Start();
  const std::string notObject = "CustomVeqException: The command's data is not a JSON object.";
  struct Case {
    const char* command;
    std::string data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"SetFilterState", "{states", notObject},
      {"SetFilterState", R"([{"category":1,"enabled":false}])", notObject},
      {"SetFilterState", R"({"state":[]})",
       "CustomVeqException: The command's data has no \"states\"."},
      {"AddFilteredApps", "not json", notObject},
      {"AddFilteredApps", R"([{"fullPath":"/bin/sh"}])", notObject},
      {"AddFilteredApps", "{}", "CustomVeqException: The command's data has no \"apps\"."},
      {"SetCustomRules", "{}", "CustomVeqException: The command's data has no \"rules\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.data);
    TakeLog();
    const std::size_t shown = Count("ShowMainForm");
    Command(c.command, c.data);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"ERROR: [IPC] Failed to handle command " +
                                                  std::string(c.command) + ": " + c.error});
    Command("ShowMainForm");
    EXPECT_EQ(Count("ShowMainForm"), shown + 1) << "the next command runs";
  }
  EXPECT_TRUE(core_->FilterManager().GetFilter(1)->GetEnabled());
  EXPECT_TRUE(core_->FilteredApps().GetPaths().empty());

  TakeLog();
  Command("SetFilterState", R"({"states":[{"category":"1","enabled":false}]})");
  EXPECT_TRUE(core_->FilterManager().GetFilter(1)->GetEnabled()) << "a text id reads as 0";
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"INFO: [Filters] Filter states applied: count=1"});
}

}  // namespace
}  // namespace veq
