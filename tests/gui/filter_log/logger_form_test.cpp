/*
 * Drives the filter log window through its own widgets while the test plays the filtering service.
 * Reports travel as JSON text in Log messages to the form, into its store, and on to the list
 * model when UpdateLogs runs; selecting a row then fills the details pane props. Some tests send
 * reports over the connection with SendReports, others call OnLogMessage directly. Either way
 * UpdateLogs has to run before a row can be selected.
 */
#include "gui/filter_log/logger_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/records/report_details.h"
#include "gui/controls/ellipsis_label.h"
#include "gui/filter_log/log_details.h"
#include "gui/filter_log/log_info_frame.h"
#include "gui/filter_log/log_list_model.h"
#include "gui/filter_log/log_section.h"
#include "gui/filter_log/logged_messages.h"
#include "gui/main_window/main_hooks.h"
#include "rules/url/url_utils.h"
#include "tests/gui/filters/filters_fixture.h"
#include "tests/gui/module_service_fixture.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

// An ampersand marks a shortcut key in the text of many Qt widgets, so this address shows whether
// the form keeps it unchanged.
constexpr char kAmpersandUrl[] = "https://shop.example/item?a=1&b=2";

std::string LogText(const TReportDetails& report) { return ToJson(report).dump(); }

// One report per outcome: blocked with a response text, allowed through the allow list, and
// undecided with two considered rules. The tests rely on this order for rows 0 to 2.
std::vector<TReportDetails> ThreeReports() {
  TReportDetails blocked;
  blocked.URL = "https://ads.example/banner.js";
  blocked.ResponseCode = 403;
  blocked.RequestType = "script";
  blocked.IsBlocked = true;
  blocked.OriginalRule = "||ads.example^";
  // The pane lists these as accept, Cookie, Host, an order that ignores case; a plain byte
  // comparison would put accept last.
  blocked.RequestHeaders = "Host: ads.example\r\naccept: */*\r\nCookie: a=1";
  blocked.ResponseHeaders = "Server: x\r\nContent-Length: 0";
  blocked.ResponseText = "Forbidden";
  TReportDetails allowed;
  allowed.URL = kAmpersandUrl;
  allowed.ResponseCode = 200;
  allowed.IsAllowed = true;
  allowed.IsWhitelisted = true;
  allowed.RequestHeaders = "Host: shop.example";
  TReportDetails considered;
  considered.URL = "https://cdn.example/lib.js";
  considered.ResponseCode = 200;
  considered.ConsideredRules = "||cdn.example^$third-party\r\n@@||cdn.example/lib.js";
  considered.RequestHeaders = "Host: cdn.example";
  return {blocked, allowed, considered};
}

class LoggerFormTest : public test::ModuleServiceTest {
 protected:
  void Select(int row) { form_.ac->setCurrentIndex(form_.Model().index(row, 0)); }
  // Reads FullText because the visible text may be shortened with an ellipsis.
  std::vector<std::string> InfoTexts() const {
    std::vector<std::string> texts;
    for (const TframeLogInfo* row : form_.props->InfoRows()) {
      texts.push_back(row->lTitle->text().toStdString() + " " +
                      row->lText->FullText().toStdString());
    }
    return texts;
  }
  // Group titles of a grouped list, each followed by its items' first column.
  static std::vector<std::string> Items(const QTreeWidget* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* group = list->topLevelItem(i);
      items.push_back("[" + group->text(0).toStdString() + "]");
      for (int j = 0; j < group->childCount(); ++j) {
        items.push_back(group->child(j)->text(0).toStdString());
      }
    }
    return items;
  }
  void SendReports() {
    for (const TReportDetails& report : ThreeReports()) CoreSends("Log", LogText(report));
    // Delivery is asynchronous. A timeout here fails the test but returns only from this helper,
    // so the caller goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.Store().Count() >= 3; }, 30000));
  }

  TfrmLogger form_{*module_};
};

TEST_F(LoggerFormTest, ListsTheCoresReportsAndTheirDetails) {
  StartAndConnect();
  ASSERT_TRUE(AwaitCount("InitClient", 1));
  form_.sBitBtn1->click();
  ASSERT_TRUE(AwaitCount("SetLogging", 1));
  EXPECT_EQ(Received("SetLogging")[0], nlohmann::json({{"enabled", true}}));
  EXPECT_EQ(form_.sBitBtn1->text().toStdString(), "Stop");
  EXPECT_TRUE(form_.TimerUpdateLogs().isActive());

  SendReports();
  // The reports are in the store by now but not listed; the direct UpdateLogs call replaces
  // waiting for the timer.
  EXPECT_EQ(form_.Model().rowCount(), 0);
  form_.UpdateLogs();
  ASSERT_EQ(form_.Model().rowCount(), 3);
  EXPECT_EQ(form_.Model().Row(1).URL.toStdString(), kAmpersandUrl);
  EXPECT_EQ(form_.Model().Row(1).ImageIndex, kLogImageWhitelisted);
  EXPECT_EQ(form_.Model().Row(2).Filter.toStdString(), "2 rule(s) applied");

  Select(0);
  // isVisibleTo asks whether the pane would show if the form did, since this test does not show
  // the form itself.
  ASSERT_TRUE(form_.props->isVisibleTo(&form_));
  // Result comes from the response text, not from the code 403; the next report has code 200 but
  // no text and so gets no Result row.
  EXPECT_EQ(InfoTexts(),
            (std::vector<std::string>{"Filter rule: ||ads.example^", "Action: Blocked",
                                      "Result: Forbidden", "URL: https://ads.example/banner.js"}));
  EXPECT_FALSE(form_.props->genFilter->isVisibleTo(form_.props));
  EXPECT_EQ(Items(form_.props->acres),
            (std::vector<std::string>{"[Response Headers]", "Content-Length", "Server",
                                      "[Request Headers]", "accept", "Cookie", "Host"}));

  // IsAllowed and IsWhitelisted are both set in this report; the action names the allow list.
  Select(1);
  EXPECT_EQ(InfoTexts(), (std::vector<std::string>{"Action: Whitelisted",
                                                   std::string("URL: ") + kAmpersandUrl}));
  EXPECT_EQ(Items(form_.props->acres), (std::vector<std::string>{"[Request Headers]", "Host"}));

  Select(2);
  EXPECT_TRUE(form_.props->genFilter->isVisibleTo(form_.props));
  EXPECT_EQ(Items(form_.props->acf),
            (std::vector<std::string>{"[Rules]", "||cdn.example^$third-party",
                                      "@@||cdn.example/lib.js"}));

  // Closing works like Stop: the service is told and the timer ends.
  form_.close();
  ASSERT_TRUE(AwaitCount("SetLogging", 2));
  EXPECT_EQ(Received("SetLogging")[1], nlohmann::json({{"enabled", false}}));
  EXPECT_FALSE(form_.Logging());
  EXPECT_FALSE(form_.TimerUpdateLogs().isActive());
}

TEST_F(LoggerFormTest, SearchBoxFiltersUrlsAndItsClearingListsAllAgain) {
  StartAndConnect();
  ASSERT_TRUE(AwaitCount("InitClient", 1));
  // Logging was not started here, yet incoming reports are stored all the same.
  SendReports();
  form_.UpdateLogs();
  Select(0);
  form_.SearchBox1->setText("cdn.");
  form_.Search();
  // The selected row belonged to the old listing, so its details must be hidden.
  EXPECT_FALSE(form_.props->isVisibleTo(&form_));
  ASSERT_EQ(form_.Model().rowCount(), 1);
  EXPECT_EQ(form_.Model().Row(0).URL.toStdString(), "https://cdn.example/lib.js");
  // Clearing the box takes effect without a call to Search.
  form_.SearchBox1->clear();
  EXPECT_EQ(form_.Model().rowCount(), 3);
}

TEST_F(LoggerFormTest, TextThatIsNoReportStoresAnEmptyEntry) {
  for (const char* text : {"", "not json", "[1,2]", R"({"URL": 5})"}) {
    SCOPED_TRACE(text);
    form_.ClearLogs();
    form_.OnLogMessage("Log", text);
    // A message under another name adds no row, which is why one row is expected after two
    // messages.
    form_.OnLogMessage("AllBlocked", R"({"URL":"https://x.example/"})");
    form_.UpdateLogs();
    ASSERT_EQ(form_.Model().rowCount(), 1);
    EXPECT_EQ(form_.Model().Row(0).URL.toStdString(), "");
  }
}

TEST_F(LoggerFormTest, UrlRowOpensTheAddressAsGiven) {
  std::vector<std::string> opened;
  test::ScopedSeam<TURLUtils::TUrlLauncher> launcher(
      &TURLUtils::SetUrlLauncher, [&](const std::string& url) { opened.push_back(url); });
  TReportDetails report;
  report.URL = "https://x.example/handle/?a=1&b=2";
  form_.OnLogMessage("Log", LogText(report));
  form_.UpdateLogs();
  Select(0);
  // The URL row is the last one in the pane.
  const TframeLogInfo* row = form_.props->InfoRows().back();
  ASSERT_TRUE(row->IsLink());
  QTest::mouseClick(row->lText, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{"https://x.example/handle/?a=1&b=2"});
}

TEST_F(LoggerFormTest, NamesTheDecidingRulesListWhenTheProgramKnowsIt) {
  test::WriteFile(Paths().DefaultFiltersFile, test::kTestRegistry);
  module_->FilterManager.LoadFilters();
  // Filter 4 is in the loaded registry under the name German. Ids 99 and 0 match no known list, so
  // the Filter row is left out and the rest stays.
  const struct {
    int filterId;
    std::vector<std::string> rows;
  } cases[] = {
      {4,
       {"Filter rule: ||ads.example^", "Filter: German", "Action: Blocked",
        "URL: https://ads.example/"}},
      {99, {"Filter rule: ||ads.example^", "Action: Blocked", "URL: https://ads.example/"}},
      {0, {"Filter rule: ||ads.example^", "Action: Blocked", "URL: https://ads.example/"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filterId);
    TReportDetails report;
    report.URL = "https://ads.example/";
    report.IsBlocked = true;
    report.OriginalRule = "||ads.example^";
    report.filterId = c.filterId;
    form_.ClearLogs();
    form_.OnLogMessage("Log", LogText(report));
    form_.UpdateLogs();
    Select(0);
    EXPECT_EQ(InfoTexts(), c.rows);
  }
}

TEST_F(LoggerFormTest, FillsTheMainWindowsHookWhileItLives) {
  // The hook was filled when the fixture constructed form_; no other step is needed.
  ASSERT_TRUE(MainWindowHooks().ShowFilterLog);
  MainWindowHooks().ShowFilterLog();
  EXPECT_TRUE(form_.isVisible());
}

}  // namespace
}  // namespace veq
