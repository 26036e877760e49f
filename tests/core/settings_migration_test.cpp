/*
 * Runs MigrateSettings against a temporary folder and an in-memory registry, and compares the
 * app.json it leaves with what the old settings.json and the user's registry values should give.
 * The fixture points the paths, the session source and the user's hive at test data before each
 * test. A test then writes the old file, sets registry values where it needs them, migrates and
 * reads the result back. An app.json already present stops a migration, so tests that migrate
 * repeatedly remove it in between.
 */
#include "core/settings_migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "foundation/files/paths.h"
#include "foundation/settings/registry_store.h"
#include "foundation/system/current_user.h"
#include "tests/support/memory_registry.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Key inside the hive of user 1000. The tests put the language and the Setting* values here, the
// second source beside settings.json.
constexpr const char* kUserKey = "SOFTWARE\\Velmora\\Tessaline\\";

// One active session of user 1000, whose hive is in memory.
class ActiveUser : public ISessionSource {
 public:
  std::vector<TLoginSession> ListSessions() override {
    TLoginSession session;
    session.Id = "2";
    // Must match the hive name "1000" opened in SetUp, or the migration would look in another
    // user's hive than the tests write to.
    session.Uid = 1000;
    session.User = "ann";
    session.State = "active";
    return {session};
  }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVEQPath::Initialize(dir_.Path(), dir_.Path() + "app/");
    TCurrentUser::SetSessionSource(std::make_shared<ActiveUser>());
    // registry_ is a member and so exists before SetUp runs; the hive comes from it.
    userHive_ = RegistryProvider()->Hive(TRegistryRoot::Users, "1000");
  }
  void TearDown() override { TCurrentUser::SetSessionSource(nullptr); }

  void WriteOld(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // migration reads it. A second call replaces the earlier text.
    std::ofstream(Paths().ConfigDir + "settings.json", std::ios::binary) << text;
  }
  // app.json parsed; null when it was not written.
  Json Migrated() const {
    if (!fs::exists(Paths().SettingsFile)) return nullptr;
    return Json::parse(ReadAll(Paths().SettingsFile));
  }

  test::TempDir dir_;
  test::ScopedMemoryRegistry registry_;
  std::shared_ptr<IRegistryHive> userHive_;
};

TEST_F(SettingsMigrationTest, EveryKnownValueFindsItsCategory) {
  WriteOld(R"({"proxyUser":"ann","proxyType":2,"proxyPort":"8080","proxyPass":"s3cret",
    "proxyHost":"proxy.example","enabled":true,"filterLocalTraffic":false,"showAssistant":true,
    "lastFilterUpdated":1700000000123,"HTTPSFiltering":true,"runAtStart":false,"autoUpdate":true,
    "autoLang":false,"assistantAutohide":true,"bankDomainsExcluded":true,
    "anonymousDataAllowed":false,"useDarkTheme":true,"language":"German","unknown":1,
    "ghostSettings":{"disableAdId":true,"enabled":true,"hideReferrerString":"https://a/",
      "destroyCookiesTime":30,"trackingParams":"utm_*"},
    "requestsBlocked":10,"trackerBlocked":4,"threatsBlocked":1,"bytesBlocked":123456789012})");
  // Contradicts "German" in the old file; the expected "French" shows that the registry decides.
  userHive_->Write(kUserKey, "language", std::string("French"));
  userHive_->Write(kUserKey, "SettingNotifications", std::string("false"));
  // Any text other than "true" is expected to count as false, while the values left unset here
  // (Miners, Security, AdBlocking, ShowHints) are expected as true.
  userHive_->Write(kUserKey, "SettingRealTimeTrackers", std::string("no"));

  MigrateSettings();
  const Json expected = Json::parse(R"({
    "Proxy":{"User":"ann","Type":2,"Port":"8080","Pass":"s3cret","Host":"proxy.example"},
    "App":{"Enabled":true,"FilterLocalTraffic":false,"OrvaneManager":true,
      "LastFilterUpdated":1700000000123,"HTTPSFiltering":true,"LaunchAtStartup":false,
      "AutoUpdate":true,"AutoLanguage":false,"OrvaneManagerAutoHide":true,"BankingExcluded":true,
      "AnonymousData":false,"DarkTheme":true,"FilterUpdateInterval":0,"ProgramUpdateInterval":0,
      "Language":"French"},
    "Filters":{},
    "Ghost":{"DisableAdId":true,"Enabled":true,"HideReferrerString":"https://a/",
      "TrackingParams":"utm_*","DestroyCookiesTime":30},
    "UI":{"ShowHints":true,"ShowNotifications":false},
    "RealTime":{"Miners":true,"Trackers":false,"Security":true,"AdBlocking":true},
    "Stats":{"RequestsBlocked":10,"TrackersBlocked":4,"ThreatsBlocked":1,
      "BytesBlocked":123456789012}})");
  // ordered_json compares members in order, so this checks the sequence too: TrackingParams comes
  // before DestroyCookiesTime, although the old file has them the other way round.
  EXPECT_EQ(Migrated(), expected);
  const std::string text = ReadAll(Paths().SettingsFile);
  EXPECT_EQ(text.rfind("{\r\n", 0), 0u);  // indented as the settings store writes it
  // Parsing turns "\/" back into "/", so only the raw text can show that slashes are escaped.
  EXPECT_NE(text.find("\"https:\\/\\/a\\/\""), std::string::npos);
  EXPECT_TRUE(fs::exists(Paths().ConfigDir + "settings.json"));
}

TEST_F(SettingsMigrationTest, EachSourceRuleInTurn) {
  const struct {
    const char* name;
    const char* old;
    const char* hints;  // registry "SettingHints"; nullptr: missing
    const char* check;  // JSON pointer into app.json
    Json expected;
  } cases[] = {
      {"no ghostSettings", R"({"enabled":true})", nullptr, "/Ghost", Json::object()},
      {"only bytesBlocked", R"({"bytesBlocked":5})", nullptr, "/Stats", Json{{"BytesBlocked", 5}}},
      {"no counter, no Stats", R"({"enabled":true})", nullptr, "/Stats", nullptr},
      {"True is not true", R"({})", "True", "/UI/ShowHints", false},
      {"true", R"({})", "true", "/UI/ShowHints", true},
      {"no language value", R"({"language":"German"})", nullptr, "/App/Language", "English"},
      {"a key spelled otherwise is absent", R"({"Enabled":true})", nullptr, "/App/Enabled",
       nullptr},
      {"no proxy values", R"({})", nullptr, "/Proxy", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the first case's app.json would stay and every later case would check it.
    fs::remove(Paths().SettingsFile);
    userHive_->Delete(kUserKey, "SettingHints");
    if (c.hints != nullptr) userHive_->Write(kUserKey, "SettingHints", std::string(c.hints));
    WriteOld(c.old);
    MigrateSettings();
    const Json app = Migrated();
    ASSERT_TRUE(app.is_object());
    const Json::json_pointer pointer(c.check);
    // A null expectation means the member must be absent, not present with the value null.
    if (c.expected.is_null()) {
      EXPECT_FALSE(app.contains(pointer));
    } else {
      // A missing member yields null here, so the check fails with a readable mismatch.
      EXPECT_EQ(app.value(pointer, Json()), c.expected);
    }
  }
}

TEST_F(SettingsMigrationTest, NothingToDoOrNothingUsableWritesNothing) {
  MigrateSettings();  // no settings.json
  EXPECT_FALSE(fs::exists(Paths().SettingsFile));

  for (const char* bad : {"{\"enabled\":", "not json", "[1,2]", "\"text\"", ""}) {
    SCOPED_TRACE(bad);
    WriteOld(bad);
    MigrateSettings();
    EXPECT_FALSE(fs::exists(Paths().SettingsFile));
  }

  // This old file is usable, so only the existing app.json can hold the migration back.
  WriteOld(R"({"enabled":false})");
  std::ofstream(Paths().SettingsFile) << "{\"App\":{}}";
  MigrateSettings();  // both present: app.json stays
  EXPECT_EQ(ReadAll(Paths().SettingsFile), "{\"App\":{}}");
}

TEST_F(SettingsMigrationTest, OldFileInAnotherEncodingStillReads) {
  // A byte-order mark, then Windows-1252 text where UTF-8 fails.
  WriteOld("\xEF\xBB\xBF{\"proxyUser\":\"ann\"}");
  MigrateSettings();
  EXPECT_EQ(Migrated()["Proxy"]["User"], "ann");
  fs::remove(Paths().SettingsFile);
  // 0xE9 opens a three-byte sequence in UTF-8, but a quote follows, so decoding fails. In
  // Windows-1252 it is U+00E9, which is C3 A9 in UTF-8.
  WriteOld("{\"proxyUser\":\"caf\xE9\"}");
  MigrateSettings();
  EXPECT_EQ(Migrated()["Proxy"]["User"], "caf\xC3\xA9");
}

TEST_F(SettingsMigrationTest, NewFileIsNotReadableByOthers) {
  WriteOld(R"({"proxyPass":"s3cret"})");
  // The mask is process-wide, hence restored right after the migration. It takes 0666 down to
  // 0640: group may read, others get nothing.
  const mode_t old = ::umask(027);  // as the service runs
  MigrateSettings();
  ::umask(old);
  EXPECT_EQ(fs::status(Paths().SettingsFile).permissions(), fs::perms(0640));
}

}  // namespace
}  // namespace veq
