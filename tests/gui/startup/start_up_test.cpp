// The one-shot switches: which action runs, what ends the program, and which need no display.

#include "gui/startup/start_up.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace veq {
namespace {

// Actions that record their name.
TStartUpActions Recorders(std::vector<std::string>& calls) {
  TStartUpActions actions;
  // Each recorder keeps a reference to the caller's `calls` and only the pointer `name`, so the
  // vector must outlive the actions; the names are string literals and last for the whole run.
  const auto record = [&calls](const char* name) {
    return [&calls, name] { calls.push_back(name); };
  };
  actions.Verify = record("Verify");
  actions.RestartBrowsers = record("RestartBrowsers");
  actions.CloseAll = record("CloseAll");
  actions.Uninstall = record("Uninstall");
  actions.StartService = record("StartService");
  actions.Update = record("Update");
  actions.UpdateForce = record("UpdateForce");
  actions.UpdateSilent = record("UpdateSilent");
  actions.Minimized = record("Minimized");
  return actions;
}

TEST(StartUpTest, SwitchesRunTheirActionByAsciiCaseRules) {
  struct Case {
    const char* argument;
    const char* action;  // "" for none
    // What Process returns: true when the program is to end after the switch. Minimized is the one
    // action here that runs and still gives false.
    bool ends;
  };
  // "/VERIFY2" checks that the whole argument has to match, not just its beginning.
  const Case cases[] = {
      {"/VERIFY", "Verify", true},
      {"/verify", "Verify", true},  // a Turkish upper case would give "/VERİFY"
      {"/verıfy", "", false},       // dotless i is no ASCII letter
      {"/RestartBrowsers", "RestartBrowsers", true},
      {"/closeall", "CloseAll", true},
      {"/Uninstall", "Uninstall", true},
      {"/startService", "StartService", true},
      {"/update", "Update", true},
      {"/updateForce", "UpdateForce", true},
      {"/updateSilent", "UpdateSilent", true},
      {"/updatesilent", "UpdateSilent", true},
      {"/UPDATESILENT", "UpdateSilent", true},
      {"/MINIMIZED", "Minimized", false},
      {"/minimized", "Minimized", false},
      {"/first", "", false},
      {"/First", "", false},
      {"/unknown", "", false},
      {"/VERIFY2", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // A fresh list for each case, so a second action run by the same switch fails the comparison
    // as well.
    std::vector<std::string> calls;
    EXPECT_EQ(TStartUp::Process(c.argument, Recorders(calls)), c.ends);
    // Without the branch, "" would become a list holding one empty name, which never equals the
    // empty list of a case that runs nothing.
    const std::vector<std::string> expected =
        *c.action == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.action};
    EXPECT_EQ(calls, expected);
  }
}

TEST(StartUpTest, AThrowingActionEndsTheProgram) {
  TStartUpActions actions;
  // "/minimized" gives false when its action succeeds, so the true below can only come from the
  // throw.
  actions.Minimized = [] { throw std::runtime_error("broken"); };
  // An int is no std::exception: a handler for that type alone would let it escape from Process.
  actions.Verify = [] { throw 42; };
  EXPECT_TRUE(TStartUp::Process("/minimized", actions));
  EXPECT_TRUE(TStartUp::Process("/VERIFY", actions));
}

TEST(StartUpTest, AHandledSwitchWithoutActionStillEndsTheProgram) {
  EXPECT_TRUE(TStartUp::Process("/UNINSTALL", {}));
  // The unset action has to be skipped, not tried: a throw from it would turn this result into
  // true, as in the test above.
  EXPECT_FALSE(TStartUp::Process("/MINIMIZED", {}));
}

TEST(StartUpTest, OnlyTheUninstallFormNeedsADisplay) {
  struct Case {
    const char* argument;
    bool windowless;
  };
  // False also covers arguments that do not end the program: "/minimized", "/first", unknown ones
  // and the empty one. The mixed spellings show that case is ignored here too.
  const Case cases[] = {
      {"/updatesilent", true},    {"/VERIFY", true},     {"/closeall", true},
      {"/startService", true},    {"/update", true},     {"/updateForce", true},
      {"/restartbrowsers", true}, {"/UNINSTALL", false}, {"/minimized", false},
      {"/first", false},          {"", false},           {"/other", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(TStartUp::IsWindowless(c.argument), c.windowless);
  }
}

}  // namespace
}  // namespace veq
