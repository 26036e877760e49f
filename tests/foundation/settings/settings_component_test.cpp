/*
 * Tests the settings store against real files in a temporary folder: what changes in memory, which
 * events fire, what reaches the disk and what comes back. A write is converted to its declared
 * type and compared with the stored value; a difference raises an event and an autosave unless
 * these are turned off. High-frequency values raise no change event and wait for a timer. Failed
 * saves go to a retry object if one is set. The installation identifier is shared by all stores
 * through a static cache, which the fixture clears around each test.
 */
#include "foundation/settings/settings_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/files/paths.h"
#include "foundation/files/save_retry.h"
#include "foundation/settings/reg_utils.h"
#include "tests/support/file_io.h"
#include "tests/support/full_disk_file_ops.h"
#include "tests/support/memory_registry.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using enum TSettingDataType;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVEQPath::Initialize(data_.Path() + "data", "/opt/tessaline");
    // The cache belongs to the class and outlives a store, so an identifier from an earlier test
    // would otherwise show up here without being in this test's registry.
    TSettingsComponent::ClearUUIDCache();
  }
  void TearDown() override { TSettingsComponent::ClearUUIDCache(); }

  // A store that records its events and saves, which may come from several threads at once.
  struct Recorded {
    std::mutex lock;
    std::vector<std::string> changes;
    int saves = 0;
  };
  // Replaces both handlers of the store. A change is kept as text such as "App.Count=5" or
  // "App.On=True", and only successful saves are counted.
  void Record(TSettingsComponent& settings, Recorded& recorded) {
    settings.OnSettingChanged = [&recorded](TSettingsComponent&, const std::string& category,
                                            const std::string& name, const TSettingValue& value) {
      std::lock_guard guard(recorded.lock);
      recorded.changes.push_back(category + "." + name + "=" + VariantToText(value.Value));
    };
    settings.OnSettingsSaved = [&recorded](TSettingsComponent&, bool success) {
      std::lock_guard guard(recorded.lock);
      if (success) ++recorded.saves;
    };
  }

  test::TempDir data_;
  test::ScopedMemoryRegistry registry_;
};

TEST_F(SettingsTest, AutoSaveWritesTheExactFileForm) {
  TSettingsComponent settings;
  EXPECT_EQ(settings.SettingsFilePath(), Paths().SettingsFile);
  settings.SetValue("App", "ExcludedIPRanges", std::string("10.0.0.0/8é"), sdtString);
  EXPECT_EQ(test::ReadFile(Paths().SettingsFile),
            "{\r\n \"App\": {\r\n  \"ExcludedIPRanges\": \"10.0.0.0\\/8\\u00e9\"\r\n }\r\n}");
}

TEST_F(SettingsTest, ValuesKeepTheirTypesThroughSaveAndLoad) {
  {
    // Autosave writes the file while this store lives. The block ends before the second store
    // loads, so the checks below see only what the file holds.
    TSettingsComponent settings;
    settings.SetValue("Stats", "RequestsBlocked", std::int64_t{5000000000}, sdtInteger);
    settings.SetValue("App", "Flag", true, sdtBoolean);
    settings.SetValue("App", "Ratio", 0.25, sdtFloat);
    settings.SetValue("App", "When", TDateTime{45000.5}, sdtDateTime);
    settings.SetValue("App", "Blob", std::string("{\"b\":\"/\",\"a\":1}"), sdtJson);
    // Text that is not JSON is accepted under the JSON type and saved; after loading, the JSON
    // read answers with an empty object.
    settings.SetValue("App", "Broken", std::string("{not json"), sdtJson);
  }
  TSettingsComponent settings;
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_EQ(settings.GetRequestsBlocked(), 5000000000);
  EXPECT_TRUE(settings.GetValueAsBoolean("app", "FLAG", false));
  EXPECT_DOUBLE_EQ(settings.GetValueAsFloat("App", "Ratio", 0), 0.25);
  // A date-time comes back as a number, so the date-time read gives its default.
  EXPECT_DOUBLE_EQ(settings.GetValueAsFloat("App", "When", 0), 45000.5);
  EXPECT_DOUBLE_EQ(settings.GetValueAsDateTime("App", "When", TDateTime{7}).Days, 7);
  // Both sides are parsed objects, so the order of the keys "b" and "a" does not matter.
  EXPECT_EQ(settings.GetValueAsJson("App", "Blob"), nlohmann::json::parse(R"({"b":"/","a":1})"));
  EXPECT_EQ(settings.GetValueAsJson("App", "Broken"), nlohmann::json::object());
  // A value of another type gives a null JSON value here, where other typed reads raise.
  EXPECT_TRUE(settings.GetValueAsJson("App", "Flag").is_null());
}

TEST_F(SettingsTest, LoadTypesFollowTheJsonValues) {
  test::WriteFile(Paths().SettingsFile,
                  R"({"App": {"S": "x", "I": 12, "F": 1.5, "B": false, "N": null,
     "A": [1, "é"], "O": {"k": "v"}}, "Loose": 5})");
  TSettingsComponent settings;
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_EQ(settings.GetValueAsString("App", "S", ""), "x");
  EXPECT_EQ(settings.GetValueAsInteger("App", "I", 0), 12);
  EXPECT_DOUBLE_EQ(settings.GetValueAsFloat("App", "F", 0), 1.5);
  EXPECT_FALSE(settings.GetValueAsBoolean("App", "B", true));
  // A JSON null loads as an existing empty value, so the default "?" is not used.
  EXPECT_EQ(settings.GetValueAsString("App", "N", "?"), "");
  // Arrays and objects are kept as compact text with non-ASCII letters escaped, which is why the
  // expected text has no space after the comma.
  EXPECT_EQ(settings.GetValueAsString("App", "A", ""), "[1,\"\\u00e9\"]");
  EXPECT_EQ(settings.GetValueAsJson("App", "O"), nlohmann::json::parse(R"({"k":"v"})"));
  // An entry at the top level that is not an object has no category, so it is skipped without
  // failing the load.
  EXPECT_FALSE(settings.HasSetting("Loose", ""));
}

TEST_F(SettingsTest, EqualValuesFireNoEventAndNoSave) {
  TSettingsComponent settings;
  Recorded recorded;
  Record(settings, recorded);
  settings.SetValue("App", "Count", std::int64_t{5}, sdtInteger);
  settings.SetValue("APP", "count", std::string("5"), sdtInteger);  // equal by the integer rule
  settings.SetValue("App", "On", true, sdtBoolean);
  settings.SetValue("App", "On", std::string("TRUE"), sdtBoolean);
  EXPECT_EQ(recorded.changes, (std::vector<std::string>{"App.Count=5", "App.On=True"}));
  // Four writes but two real changes, so two saves: an equal value costs no disk access.
  EXPECT_EQ(recorded.saves, 2);

  // The false argument holds back the save as well as the event. Of the two writes here only
  // "Unsaved" raises an event, which takes the changes from 2 to 3 while the saves stay at 2.
  settings.SetValue("App", "Silent", std::string("x"), sdtString, false);
  settings.SetAutoSave(false);
  settings.SetValue("App", "Unsaved", std::string("y"), sdtString);
  EXPECT_EQ(recorded.changes.size(), 3u);
  EXPECT_EQ(recorded.saves, 2);
  EXPECT_TRUE(settings.HasSetting("app", "silent"));
}

TEST_F(SettingsTest, TypedTextIsConvertedAndLaterSavesKeepEveryValue) {
  struct Row {
    TSettingVariant text;
    TSettingDataType type;
    std::string saved;
  };
  for (const Row& row :
       {Row{std::string("TRUE"), sdtBoolean, "true"}, Row{std::string("7"), sdtInteger, "7"},
        Row{std::string("1.5"), sdtFloat, "1.5"}}) {
    SCOPED_TRACE(VariantToText(row.text));
    // Each row compares the whole file, so nothing may remain from the row before.
    std::filesystem::remove(Paths().SettingsFile);
    TSettingsComponent settings;
    Recorded recorded;
    Record(settings, recorded);
    settings.SetValue("Typed", "V", row.text, row.type);
    // A second, unrelated write saves the whole store again, which proves that the converted value
    // can be written more than once.
    settings.SetValue("App", "After", std::int64_t{1}, sdtInteger);
    EXPECT_EQ(recorded.saves, 2);
    // The text "TRUE" is stored as a JSON true without quotes. App stands before Typed although
    // Typed was set first.
    EXPECT_EQ(test::ReadFile(Paths().SettingsFile),
              "{\r\n \"App\": {\r\n  \"After\": 1\r\n },\r\n \"Typed\": {\r\n  \"V\": " +
                  row.saved + "\r\n }\r\n}");
  }
}

TEST_F(SettingsTest, UnconvertibleTypedValueIsRefusedAndChangesNothing) {
  struct Row {
    TSettingVariant value;
    TSettingDataType type;
  };
  // Conversion is stricter than comparison: the number 1 is no boolean, "7x" is refused despite
  // its leading digit, and empty text is not taken as 0.
  for (const Row& row : {Row{std::string("yes"), sdtBoolean}, Row{std::int64_t{1}, sdtBoolean},
                         Row{std::string("7x"), sdtInteger}, Row{true, sdtInteger},
                         Row{std::string(""), sdtFloat}}) {
    SCOPED_TRACE(VariantToText(row.value));
    TSettingsComponent settings;
    settings.SetAutoSave(false);
    EXPECT_THROW(settings.SetValue("Typed", "V", row.value, row.type), InvalidCastException);
    // A batch refuses the value when it is added, not when it is applied, so the caller that
    // supplied it gets the exception.
    EXPECT_THROW(settings.BatchEdit().SetValue("Typed", "V", row.value, row.type),
                 InvalidCastException);
    EXPECT_FALSE(settings.HasSetting("Typed", "V"));
  }
}

TEST_F(SettingsTest, StoredLetterCaseIsThatOfTheLastWrite) {
  TSettingsComponent settings;
  settings.SetValue("App", "HTTPSFiltering", true, sdtBoolean);
  settings.SetValue("app", "httpsfiltering", false, sdtBoolean);
  // Names match regardless of case, so the second write replaces the entry instead of adding
  // another, and its spelling goes into the file.
  EXPECT_EQ(test::ReadFile(Paths().SettingsFile),
            "{\r\n \"app\": {\r\n  \"httpsfiltering\": false\r\n }\r\n}");
  EXPECT_FALSE(settings.GetHTTPSFiltering());
}

TEST_F(SettingsTest, BatchFiresOneEventPerChangedValue) {
  TSettingsComponent settings;
  // Done before the recorder is attached, so this change is not among the recorded ones.
  settings.SetValue("RealTime", "Trackers", false, sdtBoolean);
  Recorded recorded;
  Record(settings, recorded);
  TSettingsBatch& batch = settings.BatchEdit();
  batch.SetValue("RealTime", "AdBlocking", false, sdtBoolean);
  batch.SetValue("RealTime", "Trackers", false, sdtBoolean);  // unchanged
  batch.SetValue("RealTime", "Security", true, sdtBoolean);
  batch.SetValue("RealTime", "Security", false, sdtBoolean);  // replaces the pending change
  EXPECT_FALSE(VariantAsBoolean(batch.GetValue("RealTime", "Security")));
  EXPECT_FALSE(VariantAsBoolean(batch.GetValue("RealTime", "Trackers")));  // the owner's
  // Events come in the order the values were added. Trackers already held false in the store, so
  // it raises none.
  batch.Apply();
  EXPECT_EQ(recorded.changes,
            (std::vector<std::string>{"RealTime.AdBlocking=False", "RealTime.Security=False"}));
  batch.SetValue("RealTime", "Annoyances", false, sdtBoolean);
  // Cancel drops the pending change, which leaves the following Apply with nothing to do and the
  // count at 2.
  batch.Cancel();
  batch.Apply();
  EXPECT_EQ(recorded.changes.size(), 2u);
}

TEST_F(SettingsTest, HighFrequencyValuesAreSavedByTheTimer) {
  // The argument sets the timer's interval, kept short so that the wait below ends soon.
  TSettingsComponent settings(10);
  std::mutex lock;
  std::condition_variable saved;
  int saves = 0;
  settings.OnSettingsSaved = [&](TSettingsComponent&, bool) {
    // The save event comes from the timer and not from a call in this test, so the counter needs a
    // lock.
    std::lock_guard guard(lock);
    ++saves;
    saved.notify_all();
  };
  settings.SetRequestsBlocked(42);
  {
    std::unique_lock guard(lock);
    // The condition is checked before waiting, so a save that is already over is not missed. The
    // 30 seconds only limit a failing run.
    ASSERT_TRUE(saved.wait_for(guard, std::chrono::seconds(30), [&] { return saves > 0; }));
  }
  EXPECT_NE(test::ReadFile(Paths().SettingsFile).find("\"RequestsBlocked\": 42"),
            std::string::npos);
}

TEST_F(SettingsTest, HighFrequencyChangeIsLostWhenDestroyedBeforeTheTick) {
  {
    TSettingsComponent settings;
    settings.SetBytesBlocked(7);
    EXPECT_FALSE(std::filesystem::exists(Paths().SettingsFile));  // not at once
  }
  // Destroying the store does not write pending high-frequency values. Code that must keep them
  // has to call SaveSettings first.
  EXPECT_FALSE(std::filesystem::exists(Paths().SettingsFile));
}

TEST_F(SettingsTest, IncrementsAtTheSameMomentEachCount) {
  TSettingsComponent settings;
  settings.SetAutoSave(false);
  Recorded recorded;
  Record(settings, recorded);
  std::mutex lock;
  std::vector<std::int64_t> answers;
  {
    // The threads join at the end of this block, so the totals below are read when no increment is
    // running.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 250; ++i) {
          const std::int64_t stored = settings.IncrementValue("App", "Steps", 1, 10);
          const std::int64_t counted = settings.IncrementHighFrequencyValue("Stats", "Hits", 2, 0);
          std::lock_guard guard(lock);
          answers.push_back(stored);
          // Negated to keep the two series apart. Steps answers 11 to 1010 and Hits answers 2 to
          // 2000, so equal numbers in both would look like duplicates.
          answers.push_back(-counted);
        }
      });
    }
  }
  // The default of 10 is the starting point: 10 + 4 * 250 * 1 = 1010. Hits starts at 0 and reaches
  // 4 * 250 * 2 = 2000.
  EXPECT_EQ(settings.GetValueAsInteger("App", "Steps", 0), 1010);
  EXPECT_EQ(settings.GetValueAsInt64("Stats", "Hits", 0), 2000);
  // Every answer is a step of its own.
  std::sort(answers.begin(), answers.end());
  // Two equal neighbours after sorting would mean that two threads had read the same old value and
  // one step was lost.
  EXPECT_EQ(std::adjacent_find(answers.begin(), answers.end()), answers.end());
  EXPECT_EQ(recorded.changes.size(), 1000u);  // the counter raises no events
}

// A lock that a handler takes while another thread holds it and uses the store: the store must
// not hold its own lock around the handler, or the two wait for each other for good.
class HeldLock {
 public:
  // In the handler, the first time: lets the holder go on, then takes the lock. The bound only
  // ends the wait of a handler that the store's lock keeps from ever getting it.
  void TakeInHandler() {
    {
      std::lock_guard guard(state_);
      // The holder's own write to the store raises the event again, on the thread that already
      // owns lock_. Returning here keeps that thread from taking a mutex that is not recursive a
      // second time.
      if (entered_) return;
      entered_ = true;
      changed_.notify_all();
    }
    // On a timeout taken_ stays false, so the test reports a failure instead of hanging.
    if (!lock_.try_lock_for(std::chrono::seconds(20))) return;
    taken_ = true;
    lock_.unlock();
  }
  // Holds the lock from before the handler runs until `use` is done with the store.
  std::jthread Hold(std::function<void()> use) {
    std::jthread holder([this, use = std::move(use)] {
      std::lock_guard held(lock_);
      std::unique_lock guard(state_);
      held_ = true;
      changed_.notify_all();
      // Waiting releases state_ but keeps lock_, so the handler can announce itself and then has
      // to wait for lock_.
      changed_.wait(guard, [this] { return entered_; });
      // state_ must be free before use() runs, because the event raised by that work enters
      // TakeInHandler, which locks state_.
      guard.unlock();
      use();
    });
    // Returns only when the other thread owns lock_. Otherwise the handler could run first, get
    // the lock at once and prove nothing.
    std::unique_lock guard(state_);
    changed_.wait(guard, [this] { return held_; });
    return holder;
  }
  bool Taken() const { return taken_; }

 private:
  std::timed_mutex lock_;
  std::mutex state_;
  std::condition_variable changed_;
  // held_ and entered_ are guarded by state_ and go from false to true once: first the holder has
  // the lock, then the handler has started.
  bool held_ = false;
  bool entered_ = false;
  bool taken_ = false;
};

TEST_F(SettingsTest, HandlersRunOutsideTheStoresLock) {
  struct Case {
    const char* name;
    bool saveFails;  // the save retry's host takes the lock, not the change event
    std::function<void(TSettingsComponent&)> change;
  };
  const std::vector<Case> cases = {
      {"a value", false,
       [](TSettingsComponent& s) { s.SetValue("App", "HTTPSFiltering", true, sdtBoolean); }},
      {"an increment", false,
       [](TSettingsComponent& s) { s.IncrementValue("App", "SyncVersion", 1, 1); }},
      {"a batch", false,
       [](TSettingsComponent& s) {
         // Both calls must return the same batch, or Apply would find no pending change.
         s.BatchEdit().SetValue("RealTime", "Trackers", false, sdtBoolean);
         s.BatchEdit().Apply();
       }},
      {"an import", false, [](TSettingsComponent& s) { s.ImportFromJson(R"({"App.Level": 3})"); }},
      {"a failed save", true,
       [](TSettingsComponent& s) { s.SetValue("App", "AutoUpdate", false, sdtBoolean); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Paths().SettingsFile);
    // Declared before the store, which is given its address, so that it is destroyed after the
    // store.
    TSaveRetry retry;
    TSettingsComponent settings;
    settings.SetSaveRetry(&retry);
    test::FullDiskFileOps disk;
    disk.SetFull(c.saveFails);
    HeldLock lock;
    // A case hooks either the retry or the change event, so the lock is taken in exactly the
    // callback under test.
    if (c.saveFails) {
      retry.OnFailed = [&](const std::string&, const std::string&) { lock.TakeInHandler(); };
    } else {
      settings.OnSettingChanged = [&](TSettingsComponent&, const std::string&, const std::string&,
                                      const TSettingValue&) { lock.TakeInHandler(); };
    }
    std::int32_t read = 0;
    // Runs while the handler waits for the lock. If the store kept its own lock around the
    // handler, this write could not finish and the handler would time out.
    std::jthread holder = lock.Hold([&] {
      settings.SetValue("Stats", "Probe", std::int32_t{7}, sdtInteger);
      read = settings.GetValueAsInteger("Stats", "Probe", 0);
    });
    c.change(settings);
    // The holder's thread writes read, so it must have ended before the value is checked.
    holder.join();
    EXPECT_TRUE(lock.Taken());
    EXPECT_EQ(read, 7);
  }
}

TEST_F(SettingsTest, IncrementOfAnotherKindRaisesAndChangesNothing) {
  TSettingsComponent settings;
  settings.SetValue("App", "Flag", std::string("text"), sdtString);
  // The default applies only to a missing value. Existing text is neither parsed nor replaced by
  // it.
  EXPECT_THROW(settings.IncrementValue("App", "Flag", 1, 0), InvalidCastException);
  EXPECT_EQ(settings.GetValueAsString("App", "Flag", ""), "text");
}

TEST_F(SettingsTest, BadFilesLoseNothing) {
  TSettingsComponent settings;
  settings.SetValue("App", "Kept", std::string("yes"), sdtString);
  bool loaded = true;
  settings.OnSettingsLoaded = [&](TSettingsComponent&, bool success) { loaded = success; };
  // The text breaks off in the middle. The load reports failure through its result and through the
  // event, and the values in memory stay as they were.
  test::WriteFile(Paths().SettingsFile, "{\"App\": {\"Kept\": ");
  EXPECT_FALSE(settings.LoadSettings());
  EXPECT_FALSE(loaded);
  EXPECT_EQ(settings.GetValueAsString("App", "Kept", ""), "yes");

  std::filesystem::remove(Paths().SettingsFile);
  EXPECT_FALSE(settings.LoadSettings());  // missing file

  // A path that cannot be read raises, with the file described.
  std::filesystem::create_directories(Paths().SettingsFile);
  try {
    settings.LoadSettings();
    ADD_FAILURE() << "no error raised";
  } catch (const CustomVeqException& error) {
    EXPECT_NE(std::string(error.what()).find("app.json"), std::string::npos) << error.what();
  }
  EXPECT_EQ(settings.GetValueAsString("App", "Kept", ""), "yes");
  EXPECT_FALSE(settings.SaveSettings());  // a folder where the file belongs
}

TEST_F(SettingsTest, AFailedSaveGoesToTheSaveRetryWithItsReason) {
  TSettingsComponent settings;
  // Saved while the disk still has room, so that the failed save below has a known file to leave
  // untouched.
  settings.SetValue("App", "AutoUpdate", false, sdtBoolean);
  const std::string before = test::ReadFile(Paths().SettingsFile);
  // A clock that the test moves by hand, so the retry's waiting time passes without sleeping.
  std::chrono::steady_clock::time_point now{};
  TSaveRetry retry([&now] { return now; });
  std::vector<std::string> failed;
  retry.OnFailed = [&](const std::string& file, const std::string& reason) {
    failed.push_back(file + ": " + reason);
  };
  settings.SetSaveRetry(&retry);
  test::FullDiskFileOps disk;
  disk.SetFull(true);

  settings.SetValue("App", "AutoUpdate", true, sdtBoolean);
  EXPECT_TRUE(settings.GetAutoUpdate()) << "kept in memory";
  EXPECT_EQ(test::ReadFile(Paths().SettingsFile), before);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with(Paths().SettingsFile + ": ")) << failed[0];
  EXPECT_NE(failed[0].find("No space left on device"), std::string::npos) << failed[0];

  disk.SetFull(false);
  // Advances the clock by the delay for the first attempt, which makes the retry due at this
  // moment.
  now += TSaveRetry::kBackoff.Delay(1);
  retry.RetryDue();
  EXPECT_FALSE(retry.Pending());
  // A new store reads the file, which proves that the retry wrote the current value and not just
  // cleared its list.
  TSettingsComponent reread;
  reread.LoadSettings();
  EXPECT_TRUE(reread.GetAutoUpdate());
  // The retry is declared after the store and so is destroyed first; detaching it keeps the store
  // from holding a dangling pointer.
  settings.SetSaveRetry(nullptr);
}

TEST_F(SettingsTest, WrongJsonTypeRaisesForTypedReads) {
  test::WriteFile(Paths().SettingsFile,
                  R"({"App": {"HTTPSFiltering": "true", "SyncVersion": true}})");
  TSettingsComponent settings;
  // The load accepts any JSON type. The mismatch appears only on reading, where the text "true" is
  // not taken as a boolean.
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_THROW(settings.GetHTTPSFiltering(), InvalidCastException);
  EXPECT_THROW(settings.GetSyncVersion(), InvalidCastException);
}

TEST_F(SettingsTest, SettingThePathLoadsAnExistingFile) {
  const std::string other = data_.Path() + "other.json";
  test::WriteFile(other, R"({"App": {"AutoUpdate": false}})");
  TSettingsComponent settings;
  bool loaded = false;
  settings.OnSettingsLoaded = [&](TSettingsComponent&, bool success) { loaded = success; };
  // A path without a file is accepted quietly: no load event is raised. The existing file below is
  // loaded by the same call, without LoadSettings.
  settings.SetSettingsFilePath(data_.Path() + "missing.json");
  EXPECT_FALSE(loaded);
  settings.SetSettingsFilePath(other);
  EXPECT_TRUE(loaded);
  EXPECT_FALSE(settings.GetAutoUpdate());
}

TEST_F(SettingsTest, RemoveClearAndCategories) {
  TSettingsComponent settings;
  settings.SetValue("App", "A", std::string("1"), sdtString);
  settings.SetValue("Ghost", "B", std::string("2"), sdtString);
  settings.SetValue("ghost", "C", std::string("3"), sdtString);
  // Spelling does not separate categories, so clearing removes both the "Ghost" and the "ghost"
  // entries.
  settings.ClearCategory("GHOST");
  EXPECT_FALSE(settings.HasSetting("Ghost", "B"));
  EXPECT_FALSE(settings.HasSetting("Ghost", "C"));
  settings.RemoveSetting("app", "a");
  // A category that loses its last value disappears from the file, so the result is "{}" and not
  // an empty "App" object.
  EXPECT_EQ(test::ReadFile(Paths().SettingsFile), "{}");
  settings.SetValue("App", "D", std::string("4"), sdtString);
  settings.Clear();
  EXPECT_EQ(test::ReadFile(Paths().SettingsFile), "{}");
}

TEST_F(SettingsTest, ExportAndImport) {
  TSettingsComponent settings;
  Recorded recorded;
  Record(settings, recorded);
  // A key is a category and a name joined by a dot. "NoDot" has none, so it is skipped while the
  // other entry is taken.
  settings.ImportFromJson(R"({"App.AutoUpdate": false, "NoDot": 1})");
  EXPECT_EQ(recorded.changes, std::vector<std::string>{"App.AutoUpdate=False"});
  settings.SetValue("Ghost", "HideReferrerString", std::string("https://x/é"), sdtString);
  // The list filters by category regardless of case, and an empty list exports everything.
  EXPECT_EQ(settings.ExportToJson({"app"}), R"({"App.AutoUpdate":false})");
  EXPECT_EQ(settings.ExportToJson({}),
            R"({"App.AutoUpdate":false,"Ghost.HideReferrerString":"https:\/\/x\/\u00e9"})");
  settings.ImportFromJson("not json");  // swallowed
}

TEST_F(SettingsTest, OneSettingRecords) {
  const struct {
    const char* json;
    bool ok;
    TSettingDataType type;
    const char* text;
  } cases[] = {
      {R"({"category":"App","name":"S","type":0,"value":"x"})", true, sdtString, "x"},
      {R"({"category":"App","name":"I","type":1,"value":5000000000})", true, sdtInteger,
       "5000000000"},
      {R"({"category":"App","name":"B","type":2,"value":true})", true, sdtBoolean, "True"},
      {R"({"category":"App","name":"J","type":5,"value":{"a":"é"}})", true, sdtJson,
       R"({"a":"\u00e9"})"},
      {R"({"category":"App","name":"J","type":5,"value":"text"})", false, sdtString, ""},
      {R"({"category":"App","name":"X","type":6,"value":1})", false, sdtString, ""},
      {R"([1])", false, sdtString, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    TSettingValue setting;
    // Unusable records are refused with false: a JSON-typed value that is plain text, the type
    // number 6, or a record that is not an object.
    EXPECT_EQ(SettingValueFromJson(nlohmann::ordered_json::parse(c.json), setting), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(setting.DataType, c.type);
    EXPECT_EQ(VariantToText(setting.Value), c.text);
  }

  TSettingValue when;
  ASSERT_TRUE(SettingValueFromJson(
      nlohmann::ordered_json::parse(
          R"({"category":"App","name":"W","type":4,"value":"2020-01-02T03:04:05.250+01:00"})"),
      when));
  // The offset is applied and the time is written in UTC: 03:04:05.250 at +01:00 becomes
  // 02:04:05.250Z.
  EXPECT_EQ(SettingValueToJson(when).dump(),
            R"({"category":"App","name":"W","type":4,"value":"2020-01-02T02:04:05.250Z"})");
  // A date-time that cannot be parsed raises, unlike the other bad records, which return false.
  // Callers have to handle both.
  EXPECT_THROW(
      SettingValueFromJson(nlohmann::ordered_json::parse(
                               R"({"category":"App","name":"W","type":4,"value":"yesterday"})"),
                           when),
      CustomVeqException);
}

// Arrays nested `levels` deep.
std::string Nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(SettingsTest, DeeplyNestedValuesAreRefusedWhileReading) {
  TSettingsComponent settings;
  settings.SetAutoSave(false);
  settings.ImportFromJson("{\"A.b\":" + Nested(20000) + ",\"A.c\":1}");
  settings.ImportFromJson("{\"A.d\":{\"x\":" + Nested(1000000) + "},\"A.e\":1}");
  EXPECT_FALSE(settings.HasSetting("A", "b"));
  EXPECT_FALSE(settings.HasSetting("A", "d"));
  // A value nested too deeply spoils its whole import, so the harmless "A.e" beside it is missing
  // too.
  EXPECT_FALSE(settings.HasSetting("A", "e"));
  // As deep as the settings file can hold it.
  settings.ImportFromJson("{\"A.f\":" + Nested(510) + "}");
  EXPECT_TRUE(settings.HasSetting("A", "f"));
  EXPECT_TRUE(settings.SaveSettings());
  TSettingsComponent reloaded;
  EXPECT_TRUE(reloaded.LoadSettings());
  EXPECT_EQ(reloaded.GetValueAsString("A", "f", ""), Nested(510));

  // The temporary stream is closed at the end of this statement, so the file is complete when it
  // is loaded.
  std::ofstream(Paths().SettingsFile) << "{\"A\":{\"b\":" << Nested(20000) << "}}";
  EXPECT_FALSE(settings.LoadSettings());

  // The text and JSON types are tried separately, since a JSON-typed value has to be an object and
  // so needs its nesting one level further in.
  for (const int type : {0, 5}) {
    SCOPED_TRACE(type);
    TSettingValue setting;
    const std::string value = type == 5 ? "{\"x\":" + Nested(20000) + "}" : Nested(50000);
    EXPECT_FALSE(
        SettingValueFromJson(nlohmann::ordered_json::parse("{\"type\":" + std::to_string(type) +
                                                           ",\"value\":" + value + "}"),
                             setting));
  }
}

TEST_F(SettingsTest, InstancesShareOneInstallationIdentifier) {
  int generated = 0;
  const test::ScopedSeam generator(&TSettingsComponent::SetUUIDGenerator, [&] {
    ++generated;
    return std::string("{00000000-0000-4000-8000-000000000001}");
  });
  TSettingsComponent first, second;
  EXPECT_EQ(first.UUID(), "{00000000-0000-4000-8000-000000000001}");
  EXPECT_EQ(second.UUID(), first.UUID());
  // Asking two stores calls the generator once; the second answer comes from what the first one
  // left behind.
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(OpenProductRegistry(rkProduct, true)->getRegSetting("UID"), first.UUID());

  // A stored identifier is used as it is.
  TSettingsComponent::ClearUUIDCache();
  // With the cache empty the value has to come from the registry, so the generator's count stays
  // at 1.
  EXPECT_EQ(TSettingsComponent::GetUUID(), first.UUID());
  EXPECT_EQ(generated, 1);
}

TEST_F(SettingsTest, FailingIdentifierGeneratorWritesNothing) {
  // An empty result and an exception must end alike: the caller gets an empty string and nothing
  // is stored in the registry.
  for (const auto& generator : std::vector<std::function<std::string()>>{
           [] { return std::string(); },
           []() -> std::string { throw std::runtime_error("no entropy"); }}) {
    const test::ScopedSeam failing(&TSettingsComponent::SetUUIDGenerator, generator);
    EXPECT_EQ(TSettingsComponent::GetUUID(), "");
    EXPECT_FALSE(registry_.Machine()->Read("SOFTWARE\\Velmora\\Tessaline", "UID"));
  }
  const test::ScopedSeam later(&TSettingsComponent::SetUUIDGenerator,
                               [] { return std::string("{later}"); });
  EXPECT_EQ(TSettingsComponent::GetUUID(), "{later}");  // an empty result was not cached
}

}  // namespace
}  // namespace veq
