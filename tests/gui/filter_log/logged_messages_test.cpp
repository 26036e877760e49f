/*
 * Covers the path from a finished report to a row in the filter log. MakeLogRow turns one report
 * into column texts and an image index; TLoggedMessages stores reports through Add and hands them
 * to TLogListModel when PopulateList is called. The search term limits which stored reports are
 * listed and also what Get's index refers to. The last test feeds in a large number of reports and
 * watches the model's signals.
 */
#include "gui/filter_log/logged_messages.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>
#include <vector>

#include "gui/filter_log/log_list_model.h"

namespace veq {
namespace {

TReportDetails Report(const std::string& url) {
  TReportDetails report;
  report.URL = url;
  return report;
}

std::vector<std::string> ListedUrls(const TLogListModel& model) {
  std::vector<std::string> urls;
  for (int row = 0; row < model.rowCount(); ++row) urls.push_back(model.Row(row).URL.toStdString());
  return urls;
}

TEST(MakeLogRowTest, ColumnsAndImageOfOneReport) {
  // Image 0 means blocked, 1 allowed, 2 allowed by the allow list and -1 no decision. Allowed
  // beats blocked when both flags are set. The filter column takes the deciding rule if there is
  // one, else the number of considered rules: two lines joined by CRLF give 2.
  const struct {
    const char* name;
    bool blocked;
    bool allowed;
    bool whitelisted;
    const char* rule;
    const char* considered;
    const char* filter;
    int image;
  } cases[] = {
      {"blocked", true, false, false, "||ads.example^", "", "||ads.example^", 0},
      {"allowed", false, true, false, "@@||a.example^$x&y", "", "@@||a.example^$x&y", 1},
      {"allowed and allow-listed", false, true, true, "", "", "", 2},
      {"blocked, then allowed", true, true, false, "", "", "", 1},
      {"two rules considered", false, false, false, "", "||a^\r\n||b^", "2 rule(s) applied", -1},
      {"a deciding rule wins over the count", false, false, false, "||a^", "||a^\r\n||b^", "||a^",
       -1},
      {"nothing", false, false, false, "", "", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TReportDetails report;
    report.IsBlocked = c.blocked;
    report.IsAllowed = c.allowed;
    report.IsWhitelisted = c.whitelisted;
    report.OriginalRule = c.rule;
    report.ConsideredRules = c.considered;
    const TLogRow row = MakeLogRow(report);
    EXPECT_EQ(row.Filter.toStdString(), c.filter);
    EXPECT_EQ(row.ImageIndex, c.image);
  }
}

TEST(MakeLogRowTest, ShowsUrlAndRuleAsGivenWithTheResultAsNumber) {
  TReportDetails report;
  report.URL = "https://a.example/?x=1&y=2";
  report.ResponseCode = 204;
  report.RequestType = "xmlhttprequest";
  const TLogRow row = MakeLogRow(report);
  EXPECT_EQ(row.URL.toStdString(), "https://a.example/?x=1&y=2");
  EXPECT_EQ(row.Result.toStdString(), "204");
  EXPECT_EQ(row.Type.toStdString(), "xmlhttprequest");
}

class LoggedMessagesTest : public testing::Test {
 protected:
  // Must stay ahead of store_, which is constructed from it.
  TLogListModel model_{nullptr};
  TLoggedMessages store_{model_};
};

TEST_F(LoggedMessagesTest, RowsAppearOnlyWhenTheListIsPopulated) {
  store_.Add(Report("https://a.example/"));
  store_.Add(Report("https://b.example/"));
  EXPECT_EQ(model_.rowCount(), 0);
  store_.PopulateList();
  EXPECT_EQ(ListedUrls(model_),
            (std::vector<std::string>{"https://a.example/", "https://b.example/"}));
  // A second call with nothing new must not list the same reports twice.
  store_.PopulateList();
  EXPECT_EQ(model_.rowCount(), 2);
}

TEST_F(LoggedMessagesTest, SearchIsCaseSensitiveOnUrlsOnlyAndFollowsLaterReports) {
  TReportDetails ruleOnly = Report("https://other.example/");
  ruleOnly.OriginalRule = "||track^";
  store_.Add(Report("https://track.example/a"));
  store_.Add(Report("https://TRACK.example/b"));
  store_.Add(ruleOnly);
  store_.PopulateList();

  // Setting the term refreshes the list at once, without PopulateList. Of the three reports one
  // matches: the second differs in case and the third has the word only in its rule.
  store_.SetSearchTerm("track");
  EXPECT_EQ(ListedUrls(model_), std::vector<std::string>{"https://track.example/a"});
  TReportDetails entry;
  ASSERT_TRUE(store_.Get(0, entry));
  EXPECT_EQ(entry.URL, "https://track.example/a");
  // Get counts filtered rows, so index 1 fails although three reports are stored.
  EXPECT_FALSE(store_.Get(1, entry));

  store_.Add(Report("https://cdn.example/track.js"));
  store_.Add(Report("https://cdn.example/other.js"));
  // The new matching report waits for PopulateList, so the model still has its one row.
  EXPECT_EQ(model_.rowCount(), 1);
  store_.PopulateList();
  EXPECT_EQ(ListedUrls(model_),
            (std::vector<std::string>{"https://track.example/a", "https://cdn.example/track.js"}));

  store_.SetSearchTerm("");
  EXPECT_EQ(model_.rowCount(), 5);
  EXPECT_EQ(store_.FilteredCount(), 5u);
}

TEST_F(LoggedMessagesTest, ClearEmptiesStoreAndList) {
  store_.Add(Report("https://a.example/"));
  store_.SetSearchTerm("a");
  store_.ClearData();
  EXPECT_EQ(model_.rowCount(), 0);
  EXPECT_EQ(store_.Count(), 0u);
  TReportDetails entry;
  EXPECT_FALSE(store_.Get(0, entry));
  EXPECT_FALSE(store_.Get(-1, entry));
}

TEST_F(LoggedMessagesTest, ManyReportsOnlyEverAppendRows) {
  QSignalSpy resets(&model_, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&model_, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
  constexpr int kReports = 100000;
  constexpr int kTicks = 10;
  for (int tick = 0; tick < kTicks; ++tick) {
    for (int i = 0; i < kReports / kTicks; ++i) {
      store_.Add(Report("https://a.example/" + std::to_string(tick * (kReports / kTicks) + i)));
    }
    store_.PopulateList();
  }
  EXPECT_EQ(model_.rowCount(), kReports);
  // A reset would make attached views drop their selection, so growth has to come as inserts: ten
  // ticks of 10,000 reports give ten insert signals.
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(inserted.count(), kTicks);
  EXPECT_EQ(model_.Row(kReports - 1).URL.toStdString(),
            "https://a.example/" + std::to_string(kReports - 1));
}

}  // namespace
}  // namespace veq
