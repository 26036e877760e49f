// The desktop program's commands through HandleIpcCommand on a started core: exact names, the
// settings command and its policy lock, custom lists, applications, the client's greeting and
// state, request logging, the certificate repair, payloads that are not what a command needs,
// and the saves that fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/settings/reg_utils.h"
#include "tests/core/service/started_core.h"
#include "tests/support/full_disk_file_ops.h"
#include "tests/support/https_test_server.h"

namespace veq {
namespace {

using json = nlohmann::json;

using test::CountOf;

// Sends commands, as a name and a JSON text, to a started core and reads the effect where it
// shows: in the core's objects, the messages to the desktop program, the log, the network
// library's calls and the files on disk. Start() has to come before a command, and lists or policy
// values meant for the start are written before it. TakeLog() and TakeCalls() empty their records
// while messages pile up, so tests compare message counts with an earlier count or pick a message
// by its position. Effects that arrive later are awaited with the Await helpers.
class IpcCommandsTest : public test::StartedCoreTest {
 protected:
  // An executable file of the test's folder (a lower-case path, as the list stores it).
  std::string MakeProgram(const std::string& name) {
    const std::string path = env_.Dir() + "bin/" + name;
    test::WriteFile(path, "#!/bin/sh\n");
    // The add option keeps the file's read and write bits. Without it the permissions would be
    // replaced and only the execute bit would be left.
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    return path;
  }
};

TEST_F(IpcCommandsTest, NamesAreComparedExactly) {
  Start();
  // Drops the start's own lines, so the empty log below speaks for the two commands alone.
  TakeLog();
  // The payload is a valid one that would switch Trackers off. Only the letter case of the command
  // name is wrong, so a setting that stays true shows the command did not run.
  Command("setsetting", R"({"category":"RealTime","name":"Trackers","type":2,"value":false})");
  Command("initacc");
  EXPECT_TRUE(core_->Settings().GetTrackers());
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Count("InitAcc"), 1u) << "only the start's";
}

TEST_F(IpcCommandsTest, PolicyLocksHttpsFilteringOnly) {
  // Written before Start(): the two assertions after it confirm that the core came up with the
  // policy in force and the filtering off.
  OpenProductRegistry(2, false)->setRegSetting("HTTPSFiltering", std::int32_t{0});
  Start();
  ASSERT_TRUE(core_->HTTPSPolicyEnforced());
  ASSERT_FALSE(core_->Settings().GetHTTPSFiltering());
  TakeLog();

  Command("SetSetting", R"({"category":"App","name":"HTTPSFiltering","type":2,"value":true})");
  // Compares the whole log, so the blocked command may write this one line and nothing more.
  EXPECT_EQ(TakeLog(),
            std::vector<std::string>{"INFO: [Settings] HTTPS filtering toggle blocked by policy."});
  EXPECT_FALSE(core_->Settings().GetHTTPSFiltering());

  // A setting of the same "App" category still goes through and reaches the network side at once,
  // which shows that the lock goes by the setting's name and not by its category.
  Command("SetSetting", R"({"category":"App","name":"FilterLocalTraffic","type":2,"value":false})");
  EXPECT_FALSE(core_->Settings().GetFilterLocalTraffic());
  EXPECT_FALSE(core_->NFSDK().GetFilterLocal());
}

TEST_F(IpcCommandsTest, AddFilterWithoutAHostAnswersFailure) {
  Start();
  TakeLog();
  // The address has a scheme and a path but nothing between the second and the third slash, so
  // there is no host to download from.
  const json details = {{"filterId", 0},
                        {"name", "My list"},
                        {"subscriptionUrl", "https:///list.txt"},
                        {"homepage", "https://lists.example/"}};
  // A braced list of pairs that begin with a text becomes a JSON object, here {"filter":{...}}.
  Command("AddFilter", json({{"filter", details}}).dump());
  ASSERT_EQ(Count("AddFilterResult"), 1u);
  const json answer = json::parse(Messages("AddFilterResult")[0]);
  EXPECT_EQ(answer["success"], false);
  // The failure answer repeats the fields that were sent, so they are checked one by one.
  EXPECT_EQ(answer["filter"]["name"], "My list");
  EXPECT_EQ(answer["filter"]["subscriptionUrl"], "https:///list.txt");
  EXPECT_EQ(answer["filter"]["homepage"], "https://lists.example/");
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                           "INFO: [Filters] Adding custom filter.",
                           "ERROR: [Filters] Failed to add filter: CustomVeqException: Invalid "
                           "filter subscription URL."}));
  // 1000 is the first id a user list gets, so nothing under it means the failed attempt left no
  // entry behind.
  EXPECT_EQ(core_->FilterManager().GetFilter(1000), nullptr);

  // A payload that does not fit is answered as a failure too, with what could be read.
  Command("AddFilter", R"({"filter":{"name":"Other","subscriptionUrl":["x"]}})");
  // The first answer is still counted, so the second one is at index 1.
  ASSERT_EQ(Count("AddFilterResult"), 2u);
  const json refused = json::parse(Messages("AddFilterResult")[1]);
  EXPECT_EQ(refused["success"], false);
  EXPECT_EQ(refused["filter"]["name"], "Other");
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"WARNING: [IPC] Refused AddFilter: \"filter\" "
                                                "member \"subscriptionUrl\" is not a text"});
  EXPECT_EQ(Count("error"), 0u) << "the command's own answer tells";
}

TEST_F(IpcCommandsTest, AddFilterStoresAUserListFrom1000) {
  // The core really downloads the list, from a local server. The handler does not look at the
  // request, so any path gets the same small list.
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
  // The extra pair of braces makes "apps" an array of objects. With one program and one level
  // less, "apps" would itself be a single object.
  Command("AddFilteredApps", json({{"apps",
                                    {{{"fullPath", missing}, {"enabled", true}},
                                     {{"fullPath", program}, {"enabled", true}}}}})
                                 .dump());
  // The missing program comes first in the payload and is only skipped: the rest of the batch is
  // still added.
  EXPECT_EQ(core_->FilteredApps().GetPaths(), std::vector<std::string>{program});
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(CountOf(log, "WARNING: [Apps] Failed to add, file not found: " + missing), 1u);
  EXPECT_EQ(CountOf(log, "INFO: [Apps] Added: " + program), 1u);
  EXPECT_EQ(CountOf(log, "INFO: [Apps] Filtered apps list updated."), 1u);
  // nf_deleteRules serves as the mark of one rewrite of the rules, so a count of 1 means one
  // rewrite for the whole command and not one for each program.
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
  // The rows run in order on the same core and build on each other: the program starts switched
  // on, "edit" moves it from the filtered to the passed programs, and "delete" empties both lists.
  // With "delete" first, the other rows would not find the program they expect.
  const std::vector<Case> cases = {
      {"other action: nothing", 2, false, {program}, {program}, {}},
      {"edit", 0, false, {program}, {}, {program}},
      {"delete", 1, false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeLog();
    env_.TakeCalls();
    // The unknown action also sends enabled=false, so a program that stays switched on proves that
    // the payload's flag was not applied.
    Command("EditFilteredApp",
            json({{"app", {{"fullPath", program}, {"enabled", c.enabled}}}, {"action", c.action}})
                .dump());
    EXPECT_EQ(core_->FilteredApps().GetPaths(), c.paths);
    EXPECT_EQ(core_->FilteredApps().GetEnabledPaths(), c.enabledPaths);
    EXPECT_EQ(core_->NFSDK().GetFilter(), c.enabledPaths);
    EXPECT_EQ(core_->NFSDK().GetPassedThrough(), c.passedThrough);
    // Expected in every row, the unknown action included: the list is reported and handed on even
    // when it did not change.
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
  // At least one more and not exactly one, because the rebuild after the start sends the same
  // message and may arrive in between.
  ASSERT_GE(Count("StateSetTo"), states + 1);
  EXPECT_TRUE(json::parse(Messages("StateSetTo").back()).contains("enabledFiltersCount"));
  EXPECT_FALSE(std::filesystem::is_empty(SystemFolders().AutostartDir)) << "the Run entry again";

  // Quit ends only the desktop program's presence. The core goes on handling commands, as the
  // lines below rely on.
  Command("Quit");
  EXPECT_FALSE(GuiOnline);
  Command("NoSuchCommand");
  EXPECT_TRUE(GuiOnline) << "any command marks the desktop program online";
  Command("QuitForce");
  EXPECT_FALSE(GuiOnline);

  Command("ShowMainForm", "{}");
  ASSERT_EQ(Count("ShowMainForm"), 1u);
  // The message goes out with an empty text: the "{}" of the command is not passed on.
  EXPECT_EQ(Messages("ShowMainForm")[0], "");
}

TEST_F(IpcCommandsTest, SetLoggingSwitchesTheReports) {
  Start();
  ASSERT_TRUE(AwaitMessages("StateSetTo", 1)) << "the start's rebuild";
  // Taken only after the start's rebuild has reported. Earlier, that report could be mistaken for
  // the rebuild with the user's rule.
  const std::size_t states = Count("StateSetTo");
  Command("SetCustomRules", R"({"rules":["198.51.100.7$network"]})");
  ASSERT_TRUE(AwaitMessages("StateSetTo", states + 1)) << "the rebuild with the user's rule";
  ASSERT_EQ(core_->UserRules().GetItems(), std::vector<std::string>{"198.51.100.7$network"});

  Command("SetLogging", R"({"enabled":true})");
  EXPECT_TRUE(RequestLogging);
  core_->DecideConnection("198.51.100.7", 443, 1, "/usr/bin/curl");
  EXPECT_EQ(Count("Log"), 1u);

  Command("SetLogging", R"({"enabled":false})");
  // The same address is decided once more with logging off. Messages pile up, so an unchanged
  // count of 1 means that this decision sent none.
  core_->DecideConnection("198.51.100.7", 443, 2, "/usr/bin/curl");
  EXPECT_EQ(Count("Log"), 1u);
  EXPECT_EQ(CountLine("INFO: [Core] Request logging enabled."), 1u);
  EXPECT_EQ(CountLine("INFO: [Core] Request logging disabled."), 1u);
}

TEST_F(IpcCommandsTest, ListAndExclusionCommands) {
  // The lists have to be there before the start. In the payloads below "category" carries a list's
  // id: category 2 is the list read back with GetFilter(2).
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
      // No page asked: the answer adds nothing.
      {"ConfirmAllowlist", R"({"id":7,"domain":"c.example","allow":true})",
       "INFO: [Rules] A page's allowlist request was no longer open: c.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TakeLog();
    Command(c.command, c.data);
    const std::vector<std::string> log = TakeLog();
    if (!c.line.empty()) {
      // Guards front(), which must not be called on an empty vector. Only the first line is fixed;
      // further lines may follow as long as none is an error.
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front(), c.line);
    }
    for (const std::string& line : log) EXPECT_FALSE(line.starts_with("ERROR")) << line;
  }
  // Read after all the rows, so it also shows that the later commands left the allowlist alone:
  // c.example is not in it although its request said allow.
  EXPECT_EQ(core_->Whitelist().GetItems(), (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_FALSE(core_->FilterManager().GetFilter(2)->GetEnabled());
  EXPECT_EQ(core_->FilterManager().GetFilter(1), nullptr);
  EXPECT_TRUE(core_->HttpsRules().IsHostTrusted("bank.example"));
}

TEST_F(IpcCommandsTest, ReinstallCertificateImportsAgain) {
  Start();
  Command("SetSetting", R"({"category":"App","name":"HTTPSFiltering","type":2,"value":true})");
  ASSERT_TRUE(AwaitCertificates());
  // The first check has to be finished before the reinstall is asked for. Otherwise its closing
  // line could still be missing when the second one is awaited.
  ASSERT_TRUE(AwaitLine("INFO: [Cert] Verifying certificates: completed."));
  Command("ReinstallCertificate");
  // The 2 counts the first run's line as well, so this waits for the completion that belongs to
  // the reinstall.
  EXPECT_TRUE(AwaitLine("INFO: [Cert] Verifying certificates: completed.", 2));
  EXPECT_EQ(CountLine("INFO: [Cert] Reinstalling root certificate."), 1u);
  // One check from switching the filtering on and one from the reinstall.
  EXPECT_EQ(CountLine("INFO: [Cert] Verifying certificates..."), 2u);
  EXPECT_TRUE(AwaitCertificates());
}

TEST_F(IpcCommandsTest, PayloadsThatDoNotFitChangeNothingAndAreReported) {
  WriteLists({{1, 1}, {2, 2, false}});
  Start();
  const std::string program = MakeProgram("browser");
  // Fills each list before the refusals begin: a refused command that cleared or replaced one
  // would go unnoticed if it were empty.
  Command("SetCustomRules", R"({"rules":["||a.example^","||b.example^"]})");
  Command("SetWhitelistRules", R"({"domains":["a.example"]})");
  Command("AddFilteredApps", json({{"apps", {{{"fullPath", program}, {"enabled", true}}}}}).dump());
  Command("SetHTTPSExclusion", R"({"domain":"mine.example","isAdded":true})");
  Command("SetSetting", R"({"category":"RealTime","name":"Trackers","type":2,"value":true})");
  ASSERT_EQ(Count("error"), 0u);
  // Everything the commands could change, in memory and on disk.
  const auto state = [&] {
    // Joins everything into one text, so a single comparison covers all of it. A list's id is
    // followed by + or - for its switch, for example "1+|".
    std::string text;
    for (const std::string& rule : core_->UserRules().GetItems()) text += rule + "|";
    for (const std::string& site : core_->Whitelist().GetItems()) text += site + "|";
    for (const std::string& path : core_->FilteredApps().GetEnabledPaths()) text += path + "|";
    for (const IFilterPtr& filter : core_->FilterManager().GetAllFilters()) {
      text += std::to_string(filter->GetFilterId()) + (filter->GetEnabled() ? "+|" : "-|");
    }
    text += core_->HttpsRules().Contains("mine.example") ? "mine|" : "|";
    text += core_->Settings().ExportToJson({}) + (RequestLogging ? "logging" : "");
    // The files are read as well as the memory, since a refused command could write a file without
    // changing any object.
    for (const std::string& file :
         {Paths().CustomRulesFile, Paths().WhitelistFile, Paths().ApplicationsFile,
          Paths().HttpsRulesFile, Paths().SettingsFile, Paths().FilterSubscriptionsFile}) {
      text += "\n" + test::ReadFile(file);
    }
    return text;
  };
  const std::string before = state();
  // Differs from the stored entry by its switch, so a command that was wrongly accepted could show
  // up in the state.
  const std::string app = json({{"fullPath", program}, {"enabled", false}}).dump();
  // The fault is the exact text that follows the command's name, both in the log line and in the
  // message to the desktop program.
  struct Case {
    const char* command;
    std::string data;
    std::string fault;
  };
  // A payload with several faults is refused for one of them: {"domain":[]} is reported for its
  // unknown member, not for the missing "domains". Member names are compared with their letter
  // case, so "Category" is unknown. A value can also fit its declared type and still be refused:
  // "false" is a text, as type 0 asks, but Trackers is stored as another kind. Items are counted
  // from 0.
  const std::vector<Case> cases = {
      {"SetCustomRules", R"({"rules":[1,2]})", "\"rules\" item 0 is not a text"},
      {"SetCustomRules", R"({"rules":"||c.example^"})", "\"rules\" is not an array"},
      {"SetCustomRules", R"({"rules":{"0":"||c.example^"}})", "\"rules\" is not an array"},
      {"SetCustomRules", R"({"rules":null})", "\"rules\" is not an array"},
      {"SetCustomRules", R"({"rules":["||c.example^\n||d.example^"]})",
       "\"rules\" item 0 holds a line break"},
      {"SetCustomRules", "", "the payload is not a JSON object"},
      {"SetCustomRules", "{rules", "the payload is not a JSON object"},
      {"SetWhitelistRules", R"({"domains":[5]})", "\"domains\" item 0 is not a text"},
      {"SetWhitelistRules", R"({"domain":[]})", "the payload has an unknown member \"domain\""},
      {"SetSetting", R"({"category":"","name":"","type":0,"value":""})",
       "\"category\" is not a name of letters, digits and \"_\" (at most 64)"},
      {"SetSetting", R"({"Category":"RealTime","Name":"Trackers","Type":2,"Value":false})",
       "the payload has an unknown member \"Category\""},
      {"SetSetting", R"({"category":"RealTime","name":"Trackers","type":6,"value":false})",
       "\"type\" is out of range"},
      {"SetSetting", R"({"category":"RealTime","name":"Trackers","type":5,"value":[false]})",
       "\"value\" is not a JSON object"},
      {"SetSetting", R"({"category":"RealTime","name":"Trackers","type":0,"value":"false"})",
       "RealTime/Trackers is stored as another kind of value than type 0"},
      {"SetSetting", "[2]", "the payload is not a JSON object"},
      {"SetFilterState", R"({"states":[{"category":"2","enabled":true}]})",
       "\"states\" item 0 member \"category\" is not an integer"},
      {"SetFilterState", R"({"state":[]})", "the payload has an unknown member \"state\""},
      {"RemoveFilter", R"({"category":"1"})", "\"category\" is not an integer"},
      {"RemoveFilter", "{}", "the payload has no \"category\""},
      {"AddFilteredApps", R"({"apps":[{"fullPath":"browser","enabled":true}]})",
       "\"apps\" item 0 member \"fullPath\" is not an absolute path"},
      {"AddFilteredApps", R"([{"fullPath":"/bin/sh"}])", "the payload is not a JSON object"},
      {"EditFilteredApp", R"({"app":{"fullPath":")" + program + R"("},"action":1})",
       "\"app\" has no \"enabled\""},
      {"EditFilteredApp", R"({"app":)" + app + R"(,"action":"1"})", "\"action\" is not an integer"},
      {"EditFilteredApp", R"({"app":)" + app + "}", "the payload has no \"action\""},
      {"SetHTTPSExclusion", R"({"domain":"mine.example","isAdded":0})",
       "\"isAdded\" is not true or false"},
      {"SetHTTPSExclusion", R"({"domain":"","isAdded":false})", "\"domain\" is empty"},
      {"SetLogging", R"({"enabled":"yes"})", "\"enabled\" is not true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.data);
    TakeLog();
    const std::size_t errors = Count("error");
    Command(c.command, c.data);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"WARNING: [IPC] Refused " +
                                                  std::string(c.command) + ": " + c.fault});
    // Ends the test on a mismatch, because the next check takes the last message and would
    // otherwise read one from an earlier row.
    ASSERT_EQ(Count("error"), errors + 1);
    EXPECT_EQ(Messages("error").back(), "The command " + std::string(c.command) +
                                            " was refused and nothing was changed: " + c.fault +
                                            ".");
    // The reference text was taken once before the loop, so small changes cannot add up unseen
    // from row to row.
    EXPECT_EQ(state(), before);
  }

  // An empty array is the one way to clear a list.
  Command("SetCustomRules", R"({"rules":[]})");
  Command("SetWhitelistRules", R"({"domains":[]})");
  EXPECT_TRUE(core_->UserRules().GetItems().empty());
  EXPECT_TRUE(core_->Whitelist().GetItems().empty());
  // A cleared list is still a written file: it holds the UTF-8 byte order mark and nothing else.
  EXPECT_EQ(test::ReadFile(Paths().CustomRulesFile), "\xEF\xBB\xBF");
}

TEST_F(IpcCommandsTest, AFailedSaveIsReportedAndSavedOnceTheDiskTakesIt) {
  Start();
  std::chrono::steady_clock::time_point now{};
  // The retry reads this variable as its clock, so time moves only when the test changes it and no
  // delay has to be waited out.
  core_->SaveRetry().SetClock([&now] { return now; });
  test::FullDiskFileOps disk;
  // Saved while there is still space, to have an earlier file that the failed save must leave as
  // it is.
  Command("SetCustomRules", R"({"rules":["||a.example^"]})");
  const std::string saved = test::ReadFile(Paths().CustomRulesFile);

  disk.SetFull(true);
  const std::size_t states = Count("StateSetTo");
  Command("SetCustomRules", R"({"rules":["||a.example^","||b.example^"]})");
  Command("SetWhitelistRules", R"({"domains":["a.example"]})");
  EXPECT_EQ(test::ReadFile(Paths().CustomRulesFile), saved) << "the previous file stays";
  EXPECT_EQ(core_->UserRules().GetItems(),
            (std::vector<std::string>{"||a.example^", "||b.example^"}));
  // A failed save does not hold the change back: the rebuild runs with the new rules although the
  // file still has the old ones.
  EXPECT_TRUE(AwaitMessages("StateSetTo", states + 1)) << "the engine has the change";
  const std::vector<std::string> errors = Messages("error");
  ASSERT_EQ(errors.size(), 3u) << "the rules, the allowlist and the settings (sync version)";
  // Checked in pieces: the path at the front, the system's reason in the middle and the promise at
  // the end. The wording between them is left open.
  EXPECT_TRUE(errors[0].starts_with("Could not save " + Paths().CustomRulesFile + " ("))
      << errors[0];
  EXPECT_NE(errors[0].find("No space left on device"), std::string::npos) << errors[0];
  EXPECT_TRUE(errors[0].ends_with("The change is kept and saved as soon as that is possible."));

  // Space again: the retry saves without a new command.
  disk.SetFull(false);
  // The longest delay makes the next attempt due however far the failures have already stretched
  // the interval.
  now += TSaveRetry::kBackoff.longest;
  core_->SaveRetry().RetryDue();  // the retry timer's tick
  // The rules are joined by CRLF, with no line end after the last one.
  EXPECT_EQ(test::ReadFile(Paths().CustomRulesFile), "\xEF\xBB\xBF||a.example^\r\n||b.example^");
  // Split in two because a hex escape takes in all hex digits that follow: in one literal the "a"
  // of a.example would become part of \xBF. A following "|" needs no such split.
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile),
            "\xEF\xBB\xBF"
            "a.example");
  // Nothing is left waiting, so the settings file, the third of the failed saves, went through as
  // well.
  EXPECT_FALSE(core_->SaveRetry().Pending());
  EXPECT_EQ(CountLine("INFO: [Files] Saved " + Paths().CustomRulesFile + " after all."), 1u);
  EXPECT_EQ(Count("error"), 3u);
  // The core's stop reads the clock after this body: not this body's `now` then.
  core_->SaveRetry().SetClock(&std::chrono::steady_clock::now);
}

TEST_F(IpcCommandsTest, AStopTriesOnceMoreAndLogsWhatStaysUnsaved) {
  Start();
  test::FullDiskFileOps disk;
  disk.SetFull(true);
  // This save and the next fail on the full disk and stay pending. The clock is not moved in this
  // test, so it is the stop that has to save them.
  Command("SetCustomRules", R"({"rules":["||a.example^"]})");
  Command("SetHTTPSExclusion", R"({"domain":"mine.example","isAdded":true})");
  disk.SetFull(false);
  Command("SetWhitelistRules", R"({"domains":["a.example"]})");  // saved at once
  // Freed before the stop: its last attempt saves the other two.
  core_->Stop();
  EXPECT_EQ(test::ReadFile(Paths().CustomRulesFile), "\xEF\xBB\xBF||a.example^");
  EXPECT_EQ(test::ReadFile(Paths().HttpsRulesFile), R"({"added":["mine.example"],"removed":[]})");
  EXPECT_EQ(CountLine("INFO: [Files] Saved " + Paths().HttpsRulesFile + " after all."), 1u);

  Start();
  // Set only after the second start, so the start itself still finds room on the disk.
  disk.SetFull(true);
  Command("SetCustomRules", R"({"rules":["||b.example^"]})");
  // Drops the lines of the failed command, leaving only what the stop writes.
  TakeLog();
  core_->Stop();
  const std::vector<std::string> log = TakeLog();
  // Ends at the opening bracket because the reason that follows is not fixed here, so the lines
  // are matched by their beginning.
  const std::string line = "ERROR: [Files] Not saved at stop: " + Paths().CustomRulesFile + " (";
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [&](const std::string& logged) { return logged.starts_with(line); }),
            1)
      << ::testing::PrintToString(log);
  // The last attempt failed too, and the earlier file is whole: it still has ||a.example^ from the
  // first stop, not ||b.example^ and not a cut-off text.
  EXPECT_EQ(test::ReadFile(Paths().CustomRulesFile), "\xEF\xBB\xBF||a.example^");
}

}  // namespace
}  // namespace veq
