// The user's lists when their files cannot be saved: each list keeps its changes, leaves the
// previous file, hands the save to the save retry, and writes every change kept once the disk
// takes it again; the host hears of the failure and of the recovery once each.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/user/filtered_apps.h"
#include "engine/user/https_rules.h"
#include "engine/user/user_rules.h"
#include "engine/user/whitelist.h"
#include "foundation/files/paths.h"
#include "foundation/files/save_retry.h"
#include "tests/support/file_io.h"
#include "tests/support/full_disk_file_ops.h"
#include "tests/support/recording_log.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using namespace std::chrono_literals;

// The fixture runs on a clock that the tests move by hand: retry_ reads now_ through its lambda,
// so a retry falls due only when a test advances now_. Failures and recoveries are collected in
// failed_ and saved_, where their number matters as much as their text.
class UserListSavesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVEQPath::Initialize(data_.Path(), data_.Path() + "app/");
    retry_.OnFailed = [this](const std::string& file, const std::string& reason) {
      failed_.push_back(file + ": " + reason);
    };
    retry_.OnSaved = [this](const std::string& file) { saved_.push_back(file); };
  }

  // An existing program file.
  std::string Program(const std::string& name) const {
    const std::string path = data_.Path() + "bin/" + name;
    test::WriteFile(path, "#!/bin/sh\n");
    return path;
  }

  test::TempDir data_;
  std::chrono::steady_clock::time_point now_{};
  TSaveRetry retry_{[this] { return now_; }};
  // Neither the lists nor retry_ is handed this object; SetFull alone makes saves fail or succeed
  // again.
  test::FullDiskFileOps disk_;
  std::vector<std::string> failed_, saved_;
};

TEST_F(UserListSavesTest, AFullDiskKeepsTheChangesUntilTheyCanBeSaved) {
  struct Owner {
    const char* name;
    std::string file;
    std::function<void()> first, second;  // two changes, made one after the other
    std::string before, after;            // the file before the changes and with both
  };
  auto log = std::make_shared<test::RecordingLog>();
  TUserRules rules(log);
  TWhitelist allowlist(log);
  TFilteredApps apps(log);
  THTTPSRules exclusions(log);
  // These three share TStringListBase and can be looped over; the HTTPS exclusions are not in this
  // table of base pointers and get the same retry separately.
  for (TStringListBase* list : std::initializer_list<TStringListBase*>{&rules, &allowlist, &apps}) {
    list->SetSaveRetry(&retry_);
  }
  exclusions.SetSaveRetry(&retry_);
  const std::string bom = "\xEF\xBB\xBF";
  const std::string browser = Program("browser"), mail = Program("mail");
  // The lambdas capture the lists by reference, so the table must stay in the scope of the lists.
  // An empty `after` means that the text of the file is not compared.
  const std::vector<Owner> owners = {
      {"user rules", Paths().CustomRulesFile, [&] { rules.SetItems({"||a.example^"}); },
       [&] { rules.Add("||b.example^"); }, bom + "||old.example^",
       bom + "||a.example^\r\n||b.example^"},
      {"allowlist", Paths().WhitelistFile, [&] { allowlist.Add("a.example"); },
       [&] { allowlist.Add("b.example"); }, bom + "old.example",
       bom + "old.example\r\na.example\r\nb.example"},
      {"applications", Paths().ApplicationsFile,
       [&] {
         // SetApp is followed by an explicit SaveToFile, while the other lists are expected to
         // save within Add, SetItems or Modify.
         apps.SetApp(browser, true);
         apps.SaveToFile();
       },
       [&] {
         apps.SetApp(mail, false);
         apps.SaveToFile();
       },
       "{}", ""},
      {"HTTPS exclusions", Paths().HttpsRulesFile,
       [&] { exclusions.Modify("a.example", true, true); },
       [&] { exclusions.Modify("b.example", true, true); },
       R"({"added":["old.example"],"removed":[]})",
       R"({"added":["old.example","a.example","b.example"],"removed":[]})"},
  };
  // The files as the lists last saved them; the lists read them on creation, so load again.
  for (const Owner& owner : owners) test::WriteFile(owner.file, owner.before);
  rules.Load();
  // Without this the allowlist would not hold old.example, and its first save would drop that
  // entry from the file.
  allowlist.Load();

  for (const Owner& owner : owners) {
    SCOPED_TRACE(owner.name);
    failed_.clear();
    saved_.clear();
    // The disk fills before both changes, so the second one meets a save that is already pending
    // and must not be reported again.
    disk_.SetFull(true);
    owner.first();
    owner.second();
    EXPECT_EQ(test::ReadFile(owner.file), owner.before) << "the previous file stays";
    ASSERT_EQ(failed_.size(), 1u) << "told once";
    EXPECT_TRUE(failed_[0].starts_with(owner.file + ": ")) << failed_[0];
    EXPECT_NE(failed_[0].find("No space left on device"), std::string::npos) << failed_[0];
    EXPECT_TRUE(retry_.Pending());

    now_ += TSaveRetry::kBackoff.Delay(2);
    retry_.RetryDue();
    EXPECT_EQ(test::ReadFile(owner.file), owner.before) << "still full";

    // Space alone triggers nothing. The retry above failed, so the next one is due Delay(3) later,
    // and a RetryDue at an unchanged now_ must leave the file alone.
    disk_.SetFull(false);
    retry_.RetryDue();
    EXPECT_EQ(test::ReadFile(owner.file), owner.before) << "not due yet";
    now_ += TSaveRetry::kBackoff.Delay(3);
    retry_.RetryDue();
    EXPECT_FALSE(retry_.Pending());
    // One successful save covers both changes, so there is one recovery, and the failed retry in
    // between has added no second failure.
    EXPECT_EQ(saved_, std::vector<std::string>{owner.file});
    EXPECT_EQ(failed_.size(), 1u);
    if (!owner.after.empty()) {
      EXPECT_EQ(test::ReadFile(owner.file), owner.after);
    }
  }
  // Fresh objects know only what is on the disk, so these checks prove what was saved and not what
  // the old lists hold in memory.
  EXPECT_EQ(TFilteredApps().GetPaths(), (std::vector<std::string>{browser, mail}));
  EXPECT_TRUE(THTTPSRules().Contains("b.example"));
  EXPECT_TRUE(THTTPSRules().Contains("old.example"));
}

TEST_F(UserListSavesTest, AFlushTriesOnceMoreAndNamesWhatStaysUnsaved) {
  TWhitelist allowlist;
  TUserRules rules;
  allowlist.SetSaveRetry(&retry_);
  rules.SetSaveRetry(&retry_);
  disk_.SetFull(true);
  allowlist.Add("a.example");
  rules.Add("||a.example^");
  // Failures are counted by file: two lists with one change each give two reports.
  EXPECT_EQ(failed_.size(), 2u);

  const auto unsaved = retry_.Flush();
  ASSERT_EQ(unsaved.size(), 2u);
  // The allowlist failed first but comes second here, so the result is not in order of failure.
  EXPECT_EQ(unsaved[0].first, Paths().CustomRulesFile);
  EXPECT_EQ(unsaved[1].first, Paths().WhitelistFile);
  EXPECT_NE(unsaved[1].second.find("No space left on device"), std::string::npos);

  disk_.SetFull(false);
  // now_ never moves in this test, so a flush that respected the pause would still return both
  // files.
  EXPECT_TRUE(retry_.Flush().empty()) << "saved whatever the pause";
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile),
            "\xEF\xBB\xBF"
            "a.example");
  EXPECT_EQ(saved_.size(), 2u);
}

}  // namespace
}  // namespace veq
