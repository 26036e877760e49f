#include "gui/main_window/main_texts.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QDate>
#include <QLocale>
#include <chrono>

#include "gui/data_module.h"
#include "gui/localization/localization.h"
#include "gui/seams/clock.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

TServiceInfo Info(bool initialized, bool stateReceived, TStateSetTo state = {}) {
  TServiceInfo info;
  info.ServiceAnswered = initialized;
  info.ServiceInitialized = initialized;
  info.StateReceived = stateReceived;
  info.State = state;
  return info;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(MainTextsTest, StatusFollowsTheLayersAndWhatTheServiceSaid) {
  const std::string gap = "Turn on every real-time protection layer to fix.";
  const struct {
    const char* name;
    int layersOn;
    TServiceInfo info;
    const char* title;
    bool fixNow;
    TStatusColor color;
    int image;
  } cases[] = {
      {"none on, before the greeting", 0, Info(false, false), "DISABLED", false,
       TStatusColor::Danger, 1},
      {"none on, greeted", 0, Info(true, false), "DISABLED", true, TStatusColor::Danger, 1},
      {"three on, before the greeting", 3, Info(false, false), "Warning", false,
       TStatusColor::SecondaryText, 1},
      {"three on, greeted", 3, Info(true, true), "Warning", true, TStatusColor::SecondaryText, 1},
      {"four on, no state yet", 4, Info(true, false), "Warning", false, TStatusColor::SecondaryText,
       1},
      {"four on, state received", 4, Info(true, true), "You Are Protected", false,
       TStatusColor::Success, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TStatusView view = ProtectionStatusView(c.layersOn, c.info, false);
    EXPECT_EQ(view.Title, c.title);
    EXPECT_EQ(view.FixNow, c.fixNow);
    EXPECT_EQ(view.Color, c.color);
    EXPECT_EQ(view.Image, c.image);
    const std::string loaded = LoadedText(c.info, false);
    EXPECT_EQ(loaded.empty(), !c.info.ServiceInitialized);
    if (c.layersOn == 0) {
      EXPECT_EQ(view.Subtitle, loaded + "<br>" + LearnMoreLink());
    } else if (c.layersOn == 3) {
      EXPECT_EQ(view.Subtitle, gap + "<br>" + loaded + "<br>" + LearnMoreLink());
    } else {
      EXPECT_EQ(view.Subtitle, loaded);
    }
  }
  EXPECT_TRUE(StartsWith(ProtectionStatusView(0, Info(false, false), false).Subtitle, "<br>"));
}

TEST(MainTextsTest, LoadedTextNamesRulesFiltersAndTheLastUpdate) {
  const TServiceInfo info = Info(true, true, TStateSetTo::Create(3, 12000, 0, true));
  EXPECT_EQ(LoadedText(info, false),
            "Loaded <font color=\"black\">12k+ rules</font> from <font color=\"black\">3 "
            "filters</font> (last updated on <font color=\"black\">never</font>)");
  const std::string dark = LoadedText(info, true);
  EXPECT_NE(dark.find("<font color=\"#E6EEFF\">12k+ rules</font>"), std::string::npos) << dark;
  // Missing members read as zeros.
  EXPECT_EQ(LoadedText(Info(true, true), false),
            "Loaded <font color=\"black\">0 rules</font> from <font color=\"black\">0 "
            "filters</font> (last updated on <font color=\"black\">never</font>)");
}

// Reads the time zone again once the variable is back.
struct TzReset {
  ~TzReset() { tzset(); }
};

TEST(MainTextsTest, TheLastUpdateIsTheCoresWallClockDate) {
  const TzReset reset;
  const test::ScopedEnv zone("TZ", "America/New_York");
  tzset();
  using namespace std::chrono;
  const struct {
    const char* name;
    sys_seconds utc;  // the instant the core took its stamp
    QDate shown;
  } cases[] = {
      // 23:30 in New York on 10 March is 03:30 UTC on the 11th.
      {"late evening", sys_days(year(2026) / 3 / 11) + hours(3) + minutes(30), QDate(2026, 3, 10)},
      // 00:30 in New York on 10 March is 05:30 UTC on the same day.
      {"just after midnight", sys_days(year(2026) / 3 / 10) + hours(5) + minutes(30),
       QDate(2026, 3, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedSeam<TClock> clock(&SetClock, [&] { return system_clock::time_point(c.utc); });
    const std::int64_t stamp = LocalTimestamp();
    EXPECT_EQ(LocalStampDate(stamp),
              QLocale().toString(c.shown, QLocale::ShortFormat).toStdString());
    const TServiceInfo info =
        Info(true, true, TStateSetTo::Create(1, 1, static_cast<std::int32_t>(stamp), true));
    EXPECT_NE(LoadedText(info, false).find(LocalStampDate(stamp)), std::string::npos);
  }
}

TEST(MainTextsTest, GapTextIsThePieceAfterTheFirstBreak) {
  EXPECT_EQ(GapText(), "Turn on every real-time protection layer to fix.");
  test::TempDir dir;
  test::WriteFile(dir.Path() + "en.json",
                  R"({"TForm3.IDS_9":"Lückenhaft: alles einschalten","TForm3.IDS_50":"AUS"})");
  test::ScopedSeam<std::unique_ptr<TVEQLocalization>> localization(
      &SetLocalization, std::make_unique<TVEQLocalization>(dir.Path()));
  EXPECT_EQ(GapText(), "Lückenhaft: alles einschalten");
  test::WriteFile(dir.Path() + "en.json", R"({"TForm3.IDS_9":"a<br>b<br>c"})");
  SetLocalization(std::make_unique<TVEQLocalization>(dir.Path()));
  EXPECT_EQ(GapText(), "b<br>c");
}

TEST(MainTextsTest, BlockedContentRoundsHalvesToEven) {
  const struct {
    std::int64_t bytes;
    const char* label;
  } cases[] = {
      {0, "0 Bytes"}, {1023, "1023 Bytes"}, {1536, "2 KB"}, {2560, "2 KB"},
      {3584, "4 KB"}, {1500000, "1 MB"},    {2048, "2 KB"}, {1024 * 1024 * 5 / 2, "2 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(BlockedContentText(c.bytes), c.label);
  }
}

TEST(MainTextsTest, SavedTimeIsFiftyMillisecondsPerBlockedItem) {
  const struct {
    std::int64_t total;
    const char* text;
  } cases[] = {
      {0, "0 seconds"},    {19, "0 seconds"},   {1200, "60 seconds"},
      {2400, "2 minutes"}, {144000, "2 hours"}, {-100, "-5 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(SavedTimeText(c.total), c.text);
  }
}

}  // namespace
}  // namespace veq
