/*
 * Runs the settings store's setters against a table of expected keys, types, defaults and new
 * values. For each row a fresh store is changed once and then set to the same value again; the
 * change handler must fire the first time and stay silent the second. A separate test saves a late
 * date and loads it into another store, to show that the number survives storage. A new setting is
 * covered by adding a row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/settings/settings_component.h"
#include "tests/support/memory_registry.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using enum TSettingDataType;
using Store = TSettingsComponent;

// One setting with the desktop program's setter (called with `next`) and, when it has one, the
// desktop program's own getter.
struct Row {
  const char* category;
  const char* name;
  // Compared with the type in the notice, and also tells SettingValuesEqual how to compare the
  // values.
  TSettingDataType type;
  // Checked only for rows that have a getter; elsewhere it just documents the starting value.
  TSettingVariant defaultValue;
  // Has to differ from the store's starting value. Otherwise the setter would change nothing, no
  // notice would come and the row would fail.
  TSettingVariant next;
  // The new value is written out again inside each lambda, so it has to be edited together with
  // next.
  std::function<void(Store&)> set;
  // A null entry makes the function empty, which tests as false, and the checks through the getter
  // are then skipped.
  std::function<TSettingVariant(Store&)> get;
};

// The table is built on the first call and shared by reference afterwards; it is const, so one
// test cannot alter the rows for another.
const std::vector<Row>& Rows() {
  // The update check time uses 64-bit values on purpose: 2300000000 is above 2147483647, the
  // largest signed 32-bit number. The Ghost rows go through the object returned by GetGhost, yet
  // their changes must reach the same handler on the store.
  static const std::vector<Row> rows = {
      {"App", "LaunchAtStartup", sdtBoolean, true, false,
       [](Store& s) { s.SetLaunchAtStartup(false); }, nullptr},
      {"App", "HTTPSFiltering", sdtBoolean, false, true,
       [](Store& s) { s.SetHTTPSFiltering(true); }, nullptr},
      {"App", "AutoUpdate", sdtBoolean, true, false, [](Store& s) { s.SetAutoUpdate(false); },
       nullptr},
      {"App", "AnonymousData", sdtBoolean, true, false, [](Store& s) { s.SetAnonymousData(false); },
       nullptr},
      {"App", "OrvaneManager", sdtBoolean, true, false, [](Store& s) { s.SetOrvaneManager(false); },
       nullptr},
      {"App", "OrvaneManagerAutoHide", sdtBoolean, true, false,
       [](Store& s) { s.SetOrvaneManagerAutoHide(false); }, nullptr},
      {"App", "AutoLanguage", sdtBoolean, true, false, [](Store& s) { s.SetAutoLanguage(false); },
       nullptr},
      {"App", "Language", sdtString, std::string("English"), std::string("German"),
       [](Store& s) { s.SetLanguage("German"); },
       [](Store& s) -> TSettingVariant { return s.GetLanguage(); }},
      {"App", "DarkTheme", sdtBoolean, false, true, [](Store& s) { s.SetDarkTheme(true); },
       [](Store& s) -> TSettingVariant { return s.GetDarkTheme(); }},
      {"App", "BankingExcluded", sdtBoolean, true, false,
       [](Store& s) { s.SetBankingExcluded(false); }, nullptr},
      {"App", "FilterUpdateInterval", sdtInteger, 0, 3,
       [](Store& s) { s.SetFilterUpdateInterval(3); }, nullptr},
      {"App", "ProgramUpdateInterval", sdtInteger, 0, 2,
       [](Store& s) { s.SetProgramUpdateInterval(2); },
       [](Store& s) -> TSettingVariant { return s.GetProgramUpdateInterval(); }},
      {"App", "LastProgramUpdateCheck", sdtInteger, std::int64_t{0}, std::int64_t{2300000000},
       [](Store& s) { s.SetLastProgramUpdateCheck(2300000000); },
       [](Store& s) -> TSettingVariant { return s.GetLastProgramUpdateCheck(); }},
      {"UI", "ShowNotifications", sdtBoolean, true, false,
       [](Store& s) { s.SetShowNotifications(false); },
       [](Store& s) -> TSettingVariant { return s.GetShowNotifications(); }},
      {"UI", "ShowHints", sdtBoolean, true, false, [](Store& s) { s.SetShowHints(false); },
       [](Store& s) -> TSettingVariant { return s.GetShowHints(); }},
      {"RealTime", "AdBlocking", sdtBoolean, true, false, [](Store& s) { s.SetAdBlocking(false); },
       nullptr},
      {"RealTime", "Trackers", sdtBoolean, true, false, [](Store& s) { s.SetTrackers(false); },
       nullptr},
      {"RealTime", "Security", sdtBoolean, true, false, [](Store& s) { s.SetSecurity(false); },
       nullptr},
      {"RealTime", "Annoyances", sdtBoolean, true, false, [](Store& s) { s.SetAnnoyances(false); },
       nullptr},
      {"Proxy", "Type", sdtInteger, 0, 2, [](Store& s) { s.SetProxyType(2); },
       [](Store& s) -> TSettingVariant { return s.GetProxyType(); }},
      {"Proxy", "Host", sdtString, std::string(), std::string("proxy.test"),
       [](Store& s) { s.SetProxyHost("proxy.test"); },
       [](Store& s) -> TSettingVariant { return s.GetProxyHost(); }},
      {"Proxy", "Port", sdtString, std::string("8080"), std::string("3128"),
       [](Store& s) { s.SetProxyPort("3128"); },
       [](Store& s) -> TSettingVariant { return s.GetProxyPort(); }},
      {"Proxy", "User", sdtString, std::string(), std::string("ann"),
       [](Store& s) { s.SetProxyUser("ann"); },
       [](Store& s) -> TSettingVariant { return s.GetProxyUser(); }},
      {"Proxy", "Pass", sdtString, std::string(), std::string("secret"),
       [](Store& s) { s.SetProxyPass("secret"); },
       [](Store& s) -> TSettingVariant { return s.GetProxyPass(); }},
      {"Ghost", "Enabled", sdtBoolean, true, false,
       [](Store& s) { s.GetGhost().SetEnabled(false); }, nullptr},
      {"Ghost", "DoNotTrack", sdtBoolean, true, false,
       [](Store& s) { s.GetGhost().SetDoNotTrack(false); }, nullptr},
      {"Ghost", "RemoveGHeader", sdtBoolean, true, false,
       [](Store& s) { s.GetGhost().SetRemoveGHeader(false); }, nullptr},
      {"Ghost", "HideSearchQueries", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetHideSearchQueries(true); }, nullptr},
      {"Ghost", "HideReferrer", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetHideReferrer(true); }, nullptr},
      {"Ghost", "HideReferrerString", sdtString, std::string(), std::string("https://a.test/"),
       [](Store& s) { s.GetGhost().SetHideReferrerString("https://a.test/"); }, nullptr},
      {"Ghost", "HideUserAgent", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetHideUserAgent(true); }, nullptr},
      {"Ghost", "HideUserAgentString", sdtString, std::string(), std::string("Agent/1"),
       [](Store& s) { s.GetGhost().SetHideUserAgentString("Agent/1"); }, nullptr},
      {"Ghost", "DestroyCookies", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetDestroyCookies(true); }, nullptr},
      {"Ghost", "DestroyCookiesTime", sdtInteger, 0, 30,
       [](Store& s) { s.GetGhost().SetDestroyCookiesTime(30); }, nullptr},
      {"Ghost", "HideIpAddress", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetHideIpAddress(true); }, nullptr},
      {"Ghost", "HideIpAddressString", sdtString, std::string(), std::string("192.0.2.7"),
       [](Store& s) { s.GetGhost().SetHideIpAddressString("192.0.2.7"); }, nullptr},
      {"Ghost", "DisableChromeReporting", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetDisableChromeReporting(true); }, nullptr},
      {"Ghost", "DisableTelemetry", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetDisableTelemetry(true); }, nullptr},
      {"Ghost", "DisableAdId", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetDisableAdId(true); }, nullptr},
      {"Ghost", "StripTrackingParams", sdtBoolean, false, true,
       [](Store& s) { s.GetGhost().SetStripTrackingParams(true); },
       [](Store& s) -> TSettingVariant { return s.GetGhost().GetStripTrackingParams(); }},
      {"Ghost", "TrackingParams", sdtString, std::string(), std::string("utm_.*"),
       [](Store& s) { s.GetGhost().SetTrackingParams("utm_.*"); },
       [](Store& s) -> TSettingVariant { return s.GetGhost().GetTrackingParams(); }},
  };
  return rows;
}

// GoogleTest builds a new fixture for each test, so the tests do not share these members. The
// registry is declared after the folder and is therefore destroyed before it.
class DesktopSettingsCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { TVEQPath::Initialize(data_.Path(), "/opt/tessaline"); }
  test::TempDir data_;
  test::ScopedMemoryRegistry registry_;
};

TEST_F(DesktopSettingsCatalogueTest, EachSetterNotifiesOnceWithItsKeyAndType) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(std::string(row.category) + "." + row.name);
    // A new store for each row keeps one row's change from showing up as another's starting value.
    Store settings;
    // Done before the handler is attached, so this call cannot add to the recorded changes.
    settings.SetAutoSave(false);
    // The default has to be read before the setter runs; afterwards the old value is gone.
    if (row.get) {
      EXPECT_TRUE(SettingValuesEqual(row.get(settings), row.defaultValue, row.type));
    }
    std::vector<TSettingValue> changes;
    // Records every notice instead of just the last, so a setter that reports twice is caught by
    // the size check.
    settings.OnSettingChanged = [&](Store&, const std::string&, const std::string&,
                                    const TSettingValue& value) { changes.push_back(value); };
    row.set(settings);
    // Has to be an ASSERT because changes[0] is read next. A failure ends the whole test, so the
    // rows after it are not tried.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Category, row.category);
    EXPECT_EQ(changes[0].Name, row.name);
    EXPECT_EQ(changes[0].DataType, row.type);
    EXPECT_TRUE(SettingValuesEqual(changes[0].Value, row.next, row.type));
    if (row.get) {
      // The notice alone does not prove that the store kept the value, so it is read back as well.
      EXPECT_TRUE(SettingValuesEqual(row.get(settings), row.next, row.type));
    }
    // The list is not cleared in between, so a count still at 1 means that the second call sent no
    // notice.
    row.set(settings);
    EXPECT_EQ(changes.size(), 1u) << "the same value again changes nothing";
  }
}

TEST_F(DesktopSettingsCatalogueTest, LastProgramUpdateCheckKeepsAllSixtyFourBits) {
  // Past January 2038 a 32-bit read would turn the time negative and checks would misfire.
  {
    // The inner scope destroys this store before the next one is made, so the value read later has
    // to come from what was saved, not from this object's memory.
    Store settings;
    // Cut to a signed 32-bit number this would become 4102444800 - 4294967296 = -192522496, so a
    // loss of bits cannot go unnoticed.
    settings.SetLastProgramUpdateCheck(4102444800);
    // Stops here if saving fails, since the load below would then say nothing about the width of
    // the number.
    ASSERT_TRUE(settings.SaveSettings());
  }
  Store settings;
  // The second store starts from defaults, where this time is 0, so the load has to succeed and
  // bring in the saved number for the final comparison to hold.
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_EQ(settings.GetLastProgramUpdateCheck(), 4102444800);
}

}  // namespace
}  // namespace veq
