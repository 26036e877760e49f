#include "gui/main_window/main_texts.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QDate>
#include <QLocale>
#include <chrono>

#include "gui/data_module.h"
#include "gui/filters/list_status.h"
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
  info.Connected = true;
  info.ServiceAnswered = initialized;
  info.ServiceInitialized = initialized;
  info.StateReceived = stateReceived;
  info.State = state;
  return info;
}

// A connected service whose core sent its state with downloaded lists in its engine.
TServiceInfo Loaded() {
  TStateSetTo state = TStateSetTo::Create(5, 90000, 1781000000, true);
  state.listSource = TListSource::Downloaded;
  return Info(true, true, state);
}

template <typename Change>
TServiceInfo Loaded(Change change) {
  TServiceInfo info = Loaded();
  change(info);
  return info;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool HasPart(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kGapText = "Turn on every real-time protection layer to fix.";
const std::string kNotRunning = "The filtering service is not running.";
const std::string kBuiltIn = "Only the built-in starter list is in use";
const std::string kNoList = "No filter list is loaded.";
const std::string kFailed = "A filter list download failed on ";
const std::string kStarting = "The filtering service is starting and loading its filter lists.";
const std::string kAwaited = "A filter list that is switched on has not been downloaded yet.";
const std::string kNotInGroup = "Your account alice is not in the group \"tessaline\"";
const std::string kNextSignIn = "Your account alice was added to the group \"tessaline\"";

// A user the pipe refuses: no connection, whatever the service does.
TServiceInfo OutsideGroup(TGroupStanding standing) {
  TServiceInfo info;
  info.Standing = standing;
  info.UserName = "alice";
  return info;
}

TEST(MainTextsTest, StatusFollowsTheServiceTheLayersAndTheLists) {
  const struct {
    const char* name;
    int layersOn;
    TServiceInfo info;
    const char* title;
    bool fixNow;
    TStatusColor color;
    int image;
    std::string subtitleStart;
  } cases[] = {
      {"no service", 4, Loaded([](auto& i) { i.Connected = false; }), "Not Protected", false,
       TStatusColor::Danger, 1, kNotRunning},
      {"no service, layers off", 0, TServiceInfo{}, "Not Protected", false, TStatusColor::Danger, 1,
       kNotRunning},
      {"the core's start failed", 4, Loaded([](auto& i) {
         i.StateReceived = false;
         i.EngineFailed = true;
       }),
       "Not Protected", false, TStatusColor::Danger, 1,
       "The filtering service could not start its protection."},
      {"outside the group", 4, OutsideGroup(TGroupStanding::NotMember), "No Access", false,
       TStatusColor::SecondaryText, 1, kNotInGroup},
      {"in the group from the next sign-in", 4, OutsideGroup(TGroupStanding::NextSignIn),
       "No Access", false, TStatusColor::SecondaryText, 1, kNextSignIn},
      {"connected, before the greeting", 4, Info(false, false), "Starting", false,
       TStatusColor::SecondaryText, 1, kStarting},
      {"greeted, no state yet", 0, Info(true, false), "Starting", false,
       TStatusColor::SecondaryText, 1, kStarting},
      {"the core builds its first engine", 4, Loaded([](auto& i) {
         i.State.loadedRulesCount = 0;
         i.State.starting = true;
       }),
       "Starting", false, TStatusColor::SecondaryText, 1, kStarting},
      {"the first engine building, layers off", 0, Loaded([](auto& i) { i.State.starting = true; }),
       "Starting", false, TStatusColor::SecondaryText, 1, kStarting},
      {"none on", 0, Loaded(), "DISABLED", true, TStatusColor::Danger, 1, "Loaded "},
      {"none on, only the built-in list", 0,
       Loaded([](auto& i) { i.State.listSource = TListSource::BuiltInOnly; }), "DISABLED", true,
       TStatusColor::Danger, 1, "Loaded "},
      {"three on", 3, Loaded(), "Warning", true, TStatusColor::SecondaryText, 1,
       kGapText + "<br>Loaded "},
      {"three on, only the built-in list", 3,
       Loaded([](auto& i) { i.State.listSource = TListSource::BuiltInOnly; }), "Warning", true,
       TStatusColor::SecondaryText, 1, kGapText + "<br>" + kBuiltIn},
      {"four on", 4, Loaded(), "You Are Protected", false, TStatusColor::Success, 0, "Loaded "},
      {"four on, only the built-in list", 4,
       Loaded([](auto& i) { i.State.listSource = TListSource::BuiltInOnly; }), "Warning", false,
       TStatusColor::SecondaryText, 1, kBuiltIn},
      {"four on, no rules", 4, Loaded([](auto& i) { i.State.loadedRulesCount = 0; }), "Warning",
       false, TStatusColor::SecondaryText, 1, kNoList},
      {"four on, the user's rules and no list", 4,
       Loaded([](auto& i) { i.State.listSource = TListSource::None; }), "Warning", false,
       TStatusColor::SecondaryText, 1, kNoList},
      {"four on, a download failed", 4,
       Loaded([](auto& i) { i.State.lastFilterFailure = 1781600000; }), "Warning", false,
       TStatusColor::SecondaryText, 1, kFailed},
      {"four on, offline first start", 4, Loaded([](auto& i) {
         i.State.listSource = TListSource::BuiltInOnly;
         i.State.lastFilterFailure = 1781600000;
       }),
       "Warning", false, TStatusColor::SecondaryText, 1, kBuiltIn},
      // Filtering with the lists so far, not yet with all: no green before the last is in.
      {"four on, a first start before the downloads", 4, Loaded([](auto& i) {
         i.State.listSource = TListSource::BuiltInOnly;
         i.State.listsAwaited = true;
       }),
       "Starting", false, TStatusColor::SecondaryText, 1, "Loaded "},
      {"four on, the tracking list in, the ad list still to come", 4,
       Loaded([](auto& i) { i.State.listsAwaited = true; }), "Starting", false,
       TStatusColor::SecondaryText, 1, "Loaded "},
      {"four on, a list still to come, its download failed", 4, Loaded([](auto& i) {
         i.State.listsAwaited = true;
         i.State.lastFilterFailure = 1781600000;
       }),
       "Warning", false, TStatusColor::SecondaryText, 1, kFailed},
      {"four on, a list never downloaded, updates off", 4, Loaded([](auto& i) {
         i.State.listsAwaited = true;
         i.FilterUpdatesOn = false;
       }),
       "Warning", false, TStatusColor::SecondaryText, 1, kAwaited},
      {"three on, a list still to come", 3, Loaded([](auto& i) { i.State.listsAwaited = true; }),
       "Warning", true, TStatusColor::SecondaryText, 1, kGapText + "<br>Loaded "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TStatusView view = ProtectionStatusView(c.layersOn, c.info, false);
    EXPECT_EQ(view.Title, c.title);
    EXPECT_EQ(view.FixNow, c.fixNow);
    EXPECT_EQ(view.Color, c.color);
    EXPECT_EQ(view.Image, c.image);
    EXPECT_TRUE(StartsWith(view.Subtitle, c.subtitleStart)) << view.Subtitle;
    const std::string loaded = LoadedText(c.info, false);
    const std::string notes = ListsNote(c.info);
    if (view.Status == TProtectionStatus::Disabled) {
      EXPECT_EQ(view.Subtitle, loaded + "<br>" + LearnMoreLink());
    } else if (view.FixNow) {
      EXPECT_EQ(view.Subtitle, kGapText + "<br>" + (notes.empty() ? "" : notes + "<br>") + loaded +
                                   "<br>" + LearnMoreLink());
    } else if (view.Status == TProtectionStatus::Protected) {
      EXPECT_EQ(view.Subtitle, loaded);
    } else if (view.Status == TProtectionStatus::Starting && c.info.StateReceived &&
               !c.info.State.starting) {
      EXPECT_EQ(view.Subtitle, loaded);
      EXPECT_TRUE(HasPart(loaded, "(the filter lists are loading)")) << loaded;
    } else if (view.Status == TProtectionStatus::Warning) {
      EXPECT_EQ(view.Subtitle, notes + "<br>" + loaded);
    }
  }
}

TEST(MainTextsTest, NeverProtectedWithoutTheServiceOrRealLists) {
  // Every combination of what can be wrong: green only when nothing is.
  for (const bool connected : {false, true}) {
    for (const bool state : {false, true}) {
      for (const bool failed : {false, true}) {
        for (const int rules : {0, 46}) {
          for (const TListSource source :
               {TListSource::None, TListSource::BuiltInOnly, TListSource::Downloaded}) {
            for (const std::int64_t failure : {std::int64_t{0}, std::int64_t{1781600000}}) {
              for (const bool starting : {false, true}) {
                for (const bool awaited : {false, true}) {
                  TServiceInfo info = Loaded();
                  info.Connected = connected;
                  info.StateReceived = state;
                  info.EngineFailed = failed;
                  info.State.loadedRulesCount = rules;
                  info.State.listSource = source;
                  info.State.lastFilterFailure = failure;
                  info.State.starting = starting;
                  info.State.listsAwaited = awaited;
                  const bool fine = connected && state && !failed && rules > 0 &&
                                    source == TListSource::Downloaded && failure == 0 &&
                                    !starting && !awaited;
                  SCOPED_TRACE(testing::Message()
                               << connected << state << failed << rules << static_cast<int>(source)
                               << failure << starting << awaited);
                  for (const bool updatesOn : {false, true}) {
                    info.FilterUpdatesOn = updatesOn;
                    EXPECT_EQ(
                        ProtectionStatusView(4, info, false).Status == TProtectionStatus::Protected,
                        fine);
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(MainTextsTest, OutsideTheGroupSaysHowToGetIn) {
  const std::string notMember =
      ProtectionStatusView(4, OutsideGroup(TGroupStanding::NotMember), false).Subtitle;
  EXPECT_TRUE(HasPart(notMember, "<b>sudo usermod -aG tessaline alice</b>")) << notMember;
  TServiceInfo withoutSudo = OutsideGroup(TGroupStanding::NotMember);
  withoutSudo.SudoInstalled = false;
  EXPECT_TRUE(HasPart(ProtectionStatusView(4, withoutSudo, false).Subtitle,
                      "<b>su - -c 'usermod -aG tessaline alice'</b>"));
  EXPECT_TRUE(HasPart(notMember, "next sign-in")) << notMember;
  EXPECT_FALSE(HasPart(notMember, kNotRunning)) << notMember;
  EXPECT_TRUE(
      HasPart(ProtectionStatusView(4, OutsideGroup(TGroupStanding::NextSignIn), false).Subtitle,
              "Sign out and in again."));
  // A name is text, never markup.
  TServiceInfo odd = OutsideGroup(TGroupStanding::NotMember);
  odd.UserName = "a<b>";
  EXPECT_TRUE(HasPart(OutsideGroupText(odd), "a&lt;b&gt;")) << OutsideGroupText(odd);
  // Whoever got in after all is told what the service says.
  TServiceInfo connected = Loaded();
  connected.Standing = TGroupStanding::NotMember;
  EXPECT_EQ(ProtectionStatusView(4, connected, false).Status, TProtectionStatus::Protected);
  // A missing group is a service never installed: the usual repair offer stands.
  EXPECT_EQ(ProtectionStatusView(4, OutsideGroup(TGroupStanding::NoGroup), false).Status,
            TProtectionStatus::NotRunning);
}

TEST(MainTextsTest, ListsNoteNamesEachFactOnItsOwnLine) {
  EXPECT_EQ(ListsNote(Loaded()), "");
  const TServiceInfo offline = Loaded([](auto& i) {
    i.State.listSource = TListSource::BuiltInOnly;
    i.State.lastFilterFailure = 1781600000;
  });
  const std::string note = ListsNote(offline);
  EXPECT_TRUE(StartsWith(note, kBuiltIn)) << note;
  EXPECT_TRUE(HasPart(note, "<br>" + kFailed + LocalDateTimeText(1781600000) + ";")) << note;
  EXPECT_EQ(ListsNote(Loaded([](auto& i) { i.State.loadedRulesCount = 0; })), kNoList)
      << "no rules at all says so, whatever the files";
  EXPECT_EQ(ListsNote(Info(true, true, TStateSetTo::Create(5, 90000, 1781000000, true))), kNoList)
      << "a core that does not say where its rules come from has no list for the view";
}

TEST(MainTextsTest, LoadedTextNamesRulesFiltersAndTheLastUpdate) {
  const std::string loaded =
      "Loaded <font color=\"black\">12k+ rules</font> from <font color=\"black\">3 "
      "filters</font> ";
  const std::string loading = loaded + "(the filter lists are loading)";
  const std::string never = loaded + "(last updated on <font color=\"black\">never</font>)";
  const struct {
    const char* name;
    bool starting;
    bool awaited;
    std::int64_t failure;
    bool updatesOn;
    std::string text;
  } kCases[] = {
      {"a list's first download is due", false, true, 0, true, loading},
      {"the first engine is being built", true, false, 0, false, loading},
      {"every list is in, no update yet", false, false, 0, true, never},
      {"the first download failed", false, true, 1781600000, true, never},
      {"downloads are switched off", false, true, 0, false, never},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TServiceInfo info = Info(true, true, TStateSetTo::Create(3, 12000, 0, true, c.failure));
    info.State.starting = c.starting;
    info.State.listsAwaited = c.awaited;
    info.FilterUpdatesOn = c.updatesOn;
    EXPECT_EQ(LoadedText(info, false), c.text);
  }
  const std::string dark =
      LoadedText(Info(true, true, TStateSetTo::Create(3, 12000, 0, true)), true);
  EXPECT_NE(dark.find("<font color=\"#E6EEFF\">12k+ rules</font>"), std::string::npos) << dark;
  // Missing members read as zeros.
  TServiceInfo empty = Info(true, true);
  empty.FilterUpdatesOn = false;
  EXPECT_EQ(LoadedText(empty, false),
            "Loaded <font color=\"black\">0 rules</font> from <font color=\"black\">0 "
            "filters</font> (last updated on <font color=\"black\">never</font>)");
}

// Reads the time zone again once the variable is back.
struct TimeZoneReset {
  ~TimeZoneReset() { tzset(); }
};

TEST(MainTextsTest, TheLastUpdateIsTheCoresWallClockDate) {
  const TimeZoneReset reset;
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
