/*
 * Tests the named accessors of the settings store: defaults, the protection switch that covers
 * four settings, counters and the ghost values. Accessors and plain SetValue calls reach the same
 * stored values, so the tests mix them freely. The ghost values are a read-only shared object that
 * the store replaces after a change; the tests compare pointers to see whether that happened. The
 * fixture sets the paths before a test builds its store.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/settings/settings_component.h"
#include "tests/support/memory_registry.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class SettingsCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { TVEQPath::Initialize(data_.Path(), "/opt/tessaline"); }
  test::TempDir data_;
  test::ScopedMemoryRegistry registry_;
};

TEST_F(SettingsCatalogueTest, DefaultsWithoutASettingsFile) {
  // Nothing is loaded or set, so each result is the default that the getter itself supplies.
  TSettingsComponent settings;
  EXPECT_TRUE(settings.GetProtectionEnabled());
  EXPECT_FALSE(settings.GetHTTPSFiltering());
  EXPECT_EQ(settings.GetSyncVersion(), 1);
  EXPECT_EQ(settings.GetRequestsBlocked(), 0);
  EXPECT_EQ(settings.GetBytesBlocked(), 0);
  EXPECT_TRUE(settings.GetLaunchAtStartup());
  EXPECT_TRUE(settings.GetAnonymousData());
  EXPECT_EQ(settings.GetFilterUpdateInterval(), 0);
  EXPECT_EQ(settings.GetExcludedIPRanges(), "");
  const TGhostSettings ghost = settings.GetGhost();
  EXPECT_TRUE(ghost.GetEnabled());
  EXPECT_TRUE(ghost.GetDoNotTrack());
  EXPECT_FALSE(ghost.GetHideReferrer());
  EXPECT_EQ(ghost.GetHideReferrerString(), "");
  EXPECT_EQ(ghost.GetDestroyCookiesTime(), 0);
}

TEST_F(SettingsCatalogueTest, ProtectionSwitchesChangeInOrderOnce) {
  TSettingsComponent settings;
  std::vector<std::string> changes;
  settings.OnSettingChanged = [&](TSettingsComponent&, const std::string& category,
                                  const std::string& name, const TSettingValue&) {
    changes.push_back(category + "." + name);
  };
  // The four switches are on by default, so one call makes four changes, each with its own event
  // and in this fixed order.
  settings.SetProtectionEnabled(false);
  EXPECT_EQ(changes, (std::vector<std::string>{"RealTime.AdBlocking", "RealTime.Trackers",
                                               "RealTime.Security", "RealTime.Annoyances"}));
  EXPECT_FALSE(settings.GetProtectionEnabled());
  // The values are already off, so the second call raises nothing and the count stays at 4.
  settings.SetProtectionEnabled(false);
  EXPECT_EQ(changes.size(), 4u);
  // One of the four being on is enough for protection to count as enabled.
  settings.SetValue("RealTime", "Annoyances", true, TSettingDataType::sdtBoolean);
  EXPECT_TRUE(settings.GetProtectionEnabled());
}

TEST_F(SettingsCatalogueTest, SyncVersionRisesByOneWithOneChange) {
  TSettingsComponent settings;
  int changes = 0;
  settings.OnSettingChanged = [&](TSettingsComponent&, const std::string&, const std::string&,
                                  const TSettingValue&) { ++changes; };
  EXPECT_EQ(settings.IncrementSyncVersion(), 2);  // from the default
  EXPECT_EQ(settings.IncrementSyncVersion(), 3);
  EXPECT_EQ(settings.GetSyncVersion(), 3);
  // Two increments give two events; reading the version raises none.
  EXPECT_EQ(changes, 2);
  settings.SetSyncVersion(9);
  EXPECT_EQ(settings.GetSyncVersion(), 9);
  EXPECT_EQ(settings.GetExtensionOrigins(), "");
}

TEST_F(SettingsCatalogueTest, CountersAndWritersRoundTrip) {
  {
    TSettingsComponent settings;
    // Larger than a 32-bit integer can hold, so the counter has to stay 64 bits wide in memory and
    // in the file.
    settings.SetRequestsBlocked(5000000000);
    settings.SetLastFilterUpdated(1765000000);
    settings.SetSyncVersion(3);
    settings.SetHTTPSFiltering(true);
    settings.SetOrvaneManagerAutoHide(false);
    // Puts the counters on disk before the store goes away, since a counter change by itself waits
    // for a timer.
    ASSERT_TRUE(settings.SaveSettings());
  }
  TSettingsComponent settings;
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_EQ(settings.GetRequestsBlocked(), 5000000000);
  EXPECT_EQ(settings.GetLastFilterUpdated(), 1765000000);
  EXPECT_EQ(settings.GetSyncVersion(), 3);
  EXPECT_TRUE(settings.GetHTTPSFiltering());
  EXPECT_FALSE(settings.GetOrvaneManagerAutoHide());
}

TEST_F(SettingsCatalogueTest, GhostValuesAreRemadeAfterEachChangeExceptACounter) {
  TSettingsComponent settings;
  // Keeps the file as the explicit save below leaves it. With autosave on, clearing the store
  // would overwrite what the "loaded" case needs.
  settings.SetAutoSave(false);
  TGhostSettings ghost = settings.GetGhost();
  ghost.SetHideIpAddressString("203.0.113.9");
  ASSERT_TRUE(settings.SaveSettings());
  // The cases share one store and run in order, each starting from the state the previous one
  // left. "the same value again", for example, relies on DoNotTrack already being false, so rows
  // cannot be moved freely.
  const struct {
    const char* name;
    std::function<void()> change;
    bool remade;
    bool doNotTrack;  // afterwards
  } cases[] = {
      {"nothing", [] {}, false, true},
      {"a counter", [&] { settings.IncrementHighFrequencyValue("Stats", "RequestsBlocked", 1, 0); },
       false, true},
      {"a value without notice",
       [&] {
         // The last argument suppresses the change event, yet the values are remade, so remaking
         // does not depend on that event.
         settings.SetValue("Ghost", "DoNotTrack", false, TSettingDataType::sdtBoolean, false);
       },
       true, false},
      {"the same value again", [&] { ghost.SetDoNotTrack(false); }, false, false},
      {"removed", [&] { settings.RemoveSetting("Ghost", "DoNotTrack"); }, true, true},
      {"a category cleared",
       [&] {
         // Set to false first, so that the return to the default of true is visible after
         // clearing.
         ghost.SetDoNotTrack(false);
         settings.ClearCategory("ghost");
       },
       true, true},
      {"all cleared",
       [&] {
         ghost.SetDoNotTrack(false);
         settings.Clear();
       },
       true, true},
      {"loaded", [&] { ASSERT_TRUE(settings.LoadSettings()); }, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holding the old object keeps its address in use, so a new object cannot land there and make
    // the pointer comparison below wrong.
    const std::shared_ptr<const TGhostValues> before = settings.GetGhostValues();
    ASSERT_NE(before, nullptr);
    c.change();
    const std::shared_ptr<const TGhostValues> after = settings.GetGhostValues();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after != before, c.remade);
    EXPECT_EQ(after->GetDoNotTrack(), c.doNotTrack);
    EXPECT_EQ(after->GetDoNotTrack(), ghost.GetDoNotTrack());
  }
  // The file saved before the clearing, loaded last.
  EXPECT_EQ(settings.GetGhostValues()->GetHideIpAddressString(), "203.0.113.9");
  EXPECT_TRUE(settings.GetGhostValues()->GetProtectionEnabled());
  // This switch lies in the RealTime category, so the ghost values must also follow changes made
  // outside Ghost.
  settings.SetProtectionEnabled(false);
  EXPECT_FALSE(settings.GetGhostValues()->GetProtectionEnabled());
}

TEST_F(SettingsCatalogueTest, NoGhostValuesWhileOneCannotBeRead) {
  TSettingsComponent settings;
  // The store accepts this because the declared type is text; the mismatch shows only when the
  // boolean getter reads it.
  settings.SetValue("Ghost", "HideUserAgent", std::string("sometimes"),
                    TSettingDataType::sdtString);
  // One unreadable value withholds the whole object instead of falling back to a default, so
  // callers must be ready for null.
  EXPECT_EQ(settings.GetGhostValues(), nullptr);
  EXPECT_ANY_THROW(settings.GetGhost().GetHideUserAgent());
  // The setter replaces the text with a real boolean, after which the values can be built again.
  settings.GetGhost().SetHideUserAgent(true);
  ASSERT_NE(settings.GetGhostValues(), nullptr);
  EXPECT_TRUE(settings.GetGhostValues()->GetHideUserAgent());
}

}  // namespace
}  // namespace veq
