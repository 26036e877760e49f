/*
 * Exercises the list of filtered programs together with the JSON file behind it. Constructing a
 * list loads the file, edits change only memory and fire OnChanged, and SaveToFile writes the
 * result, so a second list built afterwards shows what was really stored. The fixture points the
 * global paths at a temporary folder first, because the list takes its file name from there.
 * Loading keeps only programs that exist on disk, while SetApp takes paths that need not exist.
 */
#include "engine/user/filtered_apps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/recording_log.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using PathList = std::vector<std::string>;

class FilteredAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must run before a list is constructed, since the constructor already reads the file
    // that these paths name.
    TVEQPath::Initialize(data_.Path(), "/opt/tessaline");
    std::filesystem::create_directories(data_.Path() + "bin");
  }

  const std::string& File() const { return Paths().ApplicationsFile; }

  // An existing program file.
  std::string Program(const std::string& name) const {
    const std::string path = data_.Path() + "bin/" + name;
    // The content is irrelevant, but the file has to exist: an entry whose program is gone is
    // dropped on load.
    test::WriteFile(path, "#!/bin/sh\n");
    return path;
  }

  static std::string Entry(const std::string& path, bool enabled) {
    return nlohmann::ordered_json({{"fullPath", path}, {"enabled", enabled}}).dump();
  }

  test::TempDir data_;
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
};

TEST_F(FilteredAppsTest, RoundTripsThroughTheFileInListOrder) {
  const std::string firefox = Program("firefox-esr");
  const std::string chrome = Program("chrome");
  {
    TFilteredApps apps;
    EXPECT_EQ(apps.GetFilterId(), 996);
    EXPECT_EQ(apps.GetFilePath(), File());
    apps.SetApp(firefox, true);
    apps.SetApp(chrome, false);
    // An edit leaves the list unstored until SaveToFile succeeds, even when nothing was ever
    // written.
    EXPECT_FALSE(apps.IsStored());
    apps.SaveToFile();
    EXPECT_TRUE(apps.IsStored());
  }
  const std::string text = test::ReadFile(File());
  ASSERT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  const auto file = nlohmann::ordered_json::parse(text);
  const auto expected =
      nlohmann::ordered_json::parse("{\"" + firefox + "\":" + Entry(firefox, true) + ",\"" +
                                    chrome + "\":" + Entry(chrome, false) + "}");
  // An ordered_json object compares its keys in sequence, so this checks the order of the entries
  // as well as their values. Each entry is keyed by its own full path.
  EXPECT_EQ(file, expected);
  EXPECT_NE(text.find("\r\n \""), std::string::npos) << "indented";

  TFilteredApps loaded;
  EXPECT_EQ(loaded.GetPaths(), (PathList{firefox, chrome}));
  EXPECT_EQ(loaded.GetEnabledPaths(), (PathList{firefox}));
  EXPECT_EQ(loaded.GetDisabledPaths(), (PathList{chrome}));
  EXPECT_TRUE(loaded.IsAppEnabled(firefox));
  EXPECT_FALSE(loaded.IsAppEnabled(chrome));
}

TEST_F(FilteredAppsTest, PathsAreKeptAndComparedExactly) {
  TFilteredApps apps;
  apps.SetApp("/opt/Apps/Chrome", true);
  EXPECT_TRUE(apps.HasApp("/opt/Apps/Chrome"));
  EXPECT_FALSE(apps.HasApp("/opt/apps/chrome"));
  EXPECT_FALSE(apps.IsAppEnabled("/opt/apps/chrome"));
  EXPECT_EQ(apps.GetPaths(), (PathList{"/opt/Apps/Chrome"}));
}

TEST_F(FilteredAppsTest, EditsFireOnChangedOnlyWhenSomethingChanged) {
  TFilteredApps apps;
  int changes = 0;
  apps.OnChanged = [&changes](TStringListBase&) { ++changes; };
  apps.SetApp("/usr/bin/firefox", true);
  // Setting the same path to the same switch is no change, so the count stays at 1. Flipping the
  // switch counts, and so does removing a path that is in the list, but not removing one that is
  // absent.
  apps.SetApp("/usr/bin/firefox", true);
  EXPECT_EQ(changes, 1);
  apps.SetApp("/usr/bin/firefox", false);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(apps.IsAppEnabled("/usr/bin/firefox"));
  apps.RemoveApp("/usr/bin/chrome");
  EXPECT_EQ(changes, 2);
  apps.RemoveApp("/usr/bin/firefox");
  EXPECT_EQ(changes, 3);
  EXPECT_FALSE(apps.HasApp("/usr/bin/firefox"));
  EXPECT_FALSE(std::filesystem::exists(File())) << "editing never saves";
}

TEST_F(FilteredAppsTest, SetAppsReplacesTheListUnlessThePathsAreTheSame) {
  TFilteredApps apps;
  int changes = 0;
  apps.OnChanged = [&changes](TStringListBase&) { ++changes; };
  apps.SetApp("/a", false);

  // Repeated paths count once (the first), and the whole list is replaced.
  EXPECT_TRUE(apps.SetApps({"/b", "/a", "/b", "/c"}, true));
  EXPECT_EQ(apps.GetPaths(), (PathList{"/b", "/a", "/c"}));
  EXPECT_EQ(apps.GetEnabledPaths(), (PathList{"/b", "/a", "/c"}));
  // One call came from SetApp and one from SetApps: a replacement fires once however many paths it
  // brings.
  EXPECT_EQ(changes, 2);

  // The same paths in another order, repeated, with another switch: nothing changes.
  EXPECT_FALSE(apps.SetApps({"/c", "/a", "/b", "/a"}, false));
  EXPECT_EQ(apps.GetEnabledPaths(), (PathList{"/b", "/a", "/c"}));
  EXPECT_EQ(changes, 2);

  // Dropping "/c" makes the set of paths differ, so this time the list is replaced and the new
  // switch is taken over.
  EXPECT_TRUE(apps.SetApps({"/a", "/b"}, false));
  EXPECT_EQ(apps.GetPaths(), (PathList{"/a", "/b"}));
  EXPECT_TRUE(apps.GetEnabledPaths().empty());
  EXPECT_TRUE(apps.SetApps({}, true));
  EXPECT_TRUE(apps.GetPaths().empty());
  EXPECT_EQ(changes, 4);
}

TEST_F(FilteredAppsTest, LoadKeepsTheFirstEntryOfAnExistingProgram) {
  const std::string firefox = Program("firefox");
  const std::string upper = Program("Firefox");
  // The outer keys "x" to "t" carry no meaning; the path comes from "fullPath". Of the seven
  // entries two survive: the deleted program, the repeated path, the array, the object without a
  // path and the folder are all skipped, and none of them is logged.
  test::WriteFile(
      File(), "\xEF\xBB\xBF{\"x\":" + Entry(firefox, true) +  // byte-order mark honoured
                  ",\"y\":" + Entry(data_.Path() + "bin/deleted", true) +
                  ",\"z\":" + Entry(firefox, false) +  // the first entry of a path wins
                  ",\"w\":" + Entry(upper, false) +    // another file on Linux
                  ",\"v\":[1],\"u\":{\"enabled\":true},\"t\":" + Entry(data_.Path(), true) + "}");
  TFilteredApps apps(log_);
  EXPECT_EQ(apps.GetPaths(), (PathList{firefox, upper}));
  EXPECT_TRUE(apps.IsAppEnabled(firefox));
  EXPECT_TRUE(log_->Lines().empty());

  apps.SaveToFile();
  TFilteredApps again;
  EXPECT_EQ(again.GetPaths(), (PathList{firefox, upper}));
  EXPECT_EQ(test::ReadFile(File()).find("deleted"), std::string::npos);
}

TEST_F(FilteredAppsTest, ACorruptFileIsReportedAndKeptAside) {
  const std::string firefox = Program("firefox");
  // The first text lacks its closing brace; the second is valid JSON but its root is an array.
  // Both count as corrupt.
  for (const std::string& corrupt : {"{\"x\":" + Entry(firefox, true), std::string("[1, 2]")}) {
    SCOPED_TRACE(corrupt);
    // The round before left its own files behind, so a good file is put back for the constructor
    // to load.
    test::WriteFile(File(), "{\"x\":" + Entry(firefox, true) + "}");
    auto log = std::make_shared<test::RecordingLog>();
    TFilteredApps apps(log);
    ASSERT_EQ(apps.GetPaths(), (PathList{firefox}));

    test::WriteFile(File(), corrupt);
    apps.Load();
    EXPECT_EQ(apps.GetPaths(), (PathList{firefox})) << "the list stays as it was";
    ASSERT_EQ(log->Lines().size(), 1u);
    EXPECT_TRUE(log->Lines()[0].starts_with("[Apps] " + File() + " is corrupt ("));
    EXPECT_TRUE(log->Lines()[0].ends_with("; moved to " + File() + ".corrupt"));
    EXPECT_EQ(test::ReadFile(File() + ".corrupt"), corrupt);

    // Saving writes a new main file from the list in memory and leaves the copy set aside
    // untouched.
    apps.SaveToFile();
    EXPECT_EQ(TFilteredApps().GetPaths(), (PathList{firefox}));
    EXPECT_EQ(test::ReadFile(File() + ".corrupt"), corrupt);
  }
}

TEST_F(FilteredAppsTest, AFailedSaveIsReportedAndChangesNothing) {
  TFilteredApps apps(log_);
  // A folder now stands where the file should go. It is made after the list was constructed, so
  // loading finds no file and the one logged line comes from the save.
  std::filesystem::create_directories(File());  // the file cannot be replaced
  apps.SetApp("/usr/bin/firefox", true);
  apps.SaveToFile();
  ASSERT_EQ(log_->Lines().size(), 1u);
  EXPECT_TRUE(log_->Lines()[0].starts_with("[Apps] Cannot save " + File() + ": "));
  EXPECT_TRUE(std::filesystem::is_directory(File()));
  EXPECT_TRUE(apps.HasApp("/usr/bin/firefox"));
}

}  // namespace
}  // namespace veq
