/*
 * Tests the dialog for adding a filter list by address, together with the filters page that opens
 * it. A local HTTP server hands out small lists; Check types an address and clicks the check
 * button, after which the labels show what the list's header holds. Adding sends an AddFilter
 * message to the service, and the page gets its new row after the service's answer.
 */
#include "gui/filters/add_filter_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "gui/controls/html_label.h"
#include "gui/filters/filter_row.h"
#include "gui/filters/filters_frame.h"
#include "gui/usage/xperience.h"
#include "tests/gui/filters/filters_fixture.h"
#include "tests/support/https_test_server.h"

namespace veq {
namespace {

// The extra spaces around the title must be trimmed: the dialog is expected to show exactly Test
// List.
constexpr const char* kList =
    "[Adblock Plus 2.0]\n"
    "!   Title:   Test List  \n"
    "! Homepage: https://home.example/lists\n"
    "! Version: 1.0.7\n"
    "! License: MIT\n"
    "! Description: Blocks the test ads\n"
    "||ads.example^\n";

class AddFilterFormTest : public test::FiltersTest {
 protected:
  AddFilterFormTest() {
    server_ = std::make_unique<test::HttpsTestServer>(
        test::HttpsTestServer::Transport::Plain, [](const test::HttpRequest& request) {
          const std::pair<const char*, const char*> lists[] = {
              {"/list.txt", kList},
              {"/blank.txt", "\n! Title: Late\n! Version: 2\n"},
              {"/script.txt", "! Title: S\n! Homepage: javascript:alert(1)\n"},
              {"/markup.txt",
               "! Title: M\n! Homepage: https://a.example/\"><a href=\"https://evil.example\">x\n"},
          };
          for (const auto& [path, text] : lists) {
            if (request.Target == path) return test::HttpResponse{200, "OK", {}, text};
          }
          return test::HttpResponse{404, "Not Found", {}, "missing"};
        });
  }

  std::string Url(const std::string& path) const { return server_->BaseUrl() + path; }
  // Types the address and presses "Check Filter".
  void Check(const std::string& path) {
    // Callers read the labels as soon as this returns, so the check has to complete within the
    // click.
    Edit("FilterUrlEdit")->setText(QString::fromStdString(Url(path)));
    QTest::mouseClick(Button("sButton3"), Qt::LeftButton);
  }
  QLineEdit* Edit(const char* name) const { return dialog_.findChild<QLineEdit*>(name); }
  QPushButton* Button(const char* name) const { return dialog_.findChild<QPushButton*>(name); }
  std::string Value(const char* name) const {
    return dialog_.findChild<QLabel*>(name)->text().toStdString();
  }
  TVeqHtmlLabel* Homepage() const { return dialog_.findChild<TVeqHtmlLabel*>("sLabel9"); }

  std::unique_ptr<test::HttpsTestServer> server_;
  TfrmAddFilter dialog_{*module_};
};

TEST_F(AddFilterFormTest, CheckAndAddSendTheCheckedListAndTheAnswerShowsIt) {
  Connect();
  TframeFilters page(*module_, {1, 4}, true);
  page.show();
  // The page must open this very dialog, or the queued steps below would act on one that is not
  // shown.
  ASSERT_EQ(TfrmAddFilter::Instance(), &dialog_);
  bool checked = false;
  // sButton6Click runs the dialog and returns only when it closes, so the steps are queued first
  // and run inside its event loop. The checked flag proves later that they did.
  QTimer::singleShot(0, &dialog_, [&] {
    Check("/list.txt");
    checked = true;
    EXPECT_EQ(Edit("FilterLabelEdit")->text().toStdString(), "Test List");
    EXPECT_EQ(Value("sLabel7"), "Test List");
    EXPECT_EQ(Value("sLabel8"), "1.0.7");
    EXPECT_EQ(Value("sLabel12"), "MIT");
    EXPECT_EQ(Value("sLabel10"), "Blocks the test ads");
    EXPECT_EQ(Homepage()->Parsed().Links,
              std::vector<QString>{QStringLiteral("https://home.example/lists")});
    EXPECT_TRUE(Button("sButton1")->isEnabled());
    // Edits after the check: the name counts, the address does not.
    Edit("FilterUrlEdit")->setText("https://elsewhere.example/other.txt");
    Edit("FilterLabelEdit")->setText("My Name");
    QTest::mouseClick(Button("sButton1"), Qt::LeftButton);
    // If the add did not close the dialog, sButton6Click would not return; rejecting it lets the
    // test fail instead of hang.
    if (dialog_.isVisible()) dialog_.reject();
  });
  page.sButton6Click();
  ASSERT_TRUE(checked);
  EXPECT_TRUE(prompter_->messages.empty());

  ASSERT_TRUE(AwaitCount("AddFilter", 1));
  const nlohmann::json sent = Received("AddFilter").front();
  EXPECT_EQ(sent["enabled"], true);
  const nlohmann::json& filter = sent["filter"];
  EXPECT_EQ(filter["filterId"], 0);
  EXPECT_EQ(filter["groupId"], 1);
  EXPECT_EQ(filter["subscriptionUrl"], Url("/list.txt"));
  EXPECT_EQ(filter["name"], "My Name");
  EXPECT_EQ(filter["homepage"], "https://home.example/lists");
  EXPECT_EQ(filter["version"], "1.0.7");
  EXPECT_EQ(filter["description"], "Blocks the test ads");
  EXPECT_EQ(filter["custom"], false);
  // The flag inside the filter stays false; the request to enable the list is the outer enabled
  // field checked above.
  EXPECT_EQ(filter["enabled"], false);
  EXPECT_EQ(page.Rows().size(), 5u) << "no row until the service has added the list";

  // The core stores the list, then answers.
  WriteCustomList(1000, Url("/list.txt"), "https://home.example/lists");
  // The answer carries no id. The new row is recognised by the id 1000 of the stored list, which
  // is why WriteCustomList runs first.
  CoreSends("AddFilterResult",
            nlohmann::json{{"filter", {{"name", "My Name"}}}, {"success", true}}.dump());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto rows = page.Rows();
        return std::any_of(rows.begin(), rows.end(),
                           [](const TfilterFrameRow* row) { return row->Category() == 1000; });
      },
      30000));
}

TEST_F(AddFilterFormTest, KnownAddressesAndADisconnectedServiceAreRefused) {
  TframeFilters page(*module_, {1, 4}, true);
  TFilterDetails known;
  known.subscriptionUrl = "HTTPS://Lists.Example/2.TXT";
  TFilterDetails fresh;
  fresh.subscriptionUrl = Url("/list.txt");
  // There is no Connect in this test, so the order of the refusals shows: a known address is
  // reported as such even while the service is away.
  page.AddCustomFilter(known);
  page.AddCustomFilter(fresh);
  ASSERT_EQ(prompter_->messages.size(), 2u);
  EXPECT_EQ(prompter_->messages[0].text, "This filter already exists.");
  EXPECT_EQ(prompter_->messages[1].text,
            "The filtering service is unavailable. Please try again when it is connected.");
}

TEST_F(AddFilterFormTest, TheCheckShowsWhatTheListHeaderHolds) {
  // blank.txt has a title, but below an empty first line, so its header counts as empty; the list
  // was found and can still be added. The plain https homepage of list.txt becomes a link, but not
  // the javascript: one or the one with markup, whose quotes and angle brackets are dropped from
  // the caption.
  const struct {
    const char* path;
    const char* message;  // empty: none
    const char* name;
    const char* title;
    const char* version;
    bool link;
    const char* homepage;  // the label's caption without a link
    bool addEnabled;
  } cases[] = {
      {"/missing.txt", "No filter found at this address.", "Unknown Filter", "n/a", "n/a", false,
       "n/a", false},
      {"/blank.txt", "", "Unknown Filter", "n/a", "n/a", false, "n/a", true},
      {"/script.txt", "", "S", "S", "n/a", false, "javascript:alert(1)", true},
      {"/markup.txt", "", "M", "M", "n/a", false, "https://a.example/a href=https://evil.examplex",
       true},
      {"/list.txt", "", "Test List", "Test List", "1.0.7", true, "", true},
  };
  // One dialog serves all the rows, so each check must also replace what the one before left.
  dialog_.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    prompter_->messages.clear();
    Check(c.path);
    if (*c.message != '\0') {
      ASSERT_EQ(prompter_->messages.size(), 1u);
      EXPECT_EQ(prompter_->messages[0].text, c.message);
    } else {
      EXPECT_TRUE(prompter_->messages.empty());
    }
    EXPECT_EQ(Edit("FilterLabelEdit")->text().toStdString(), c.name);
    EXPECT_EQ(Value("sLabel7"), c.title);
    EXPECT_EQ(Value("sLabel8"), c.version);
    EXPECT_EQ(Homepage()->Parsed().Links.size(), c.link ? 1u : 0u);
    if (!c.link) {
      EXPECT_EQ(Homepage()->Caption().toStdString(), c.homepage);
    }
    EXPECT_EQ(Button("sButton1")->isEnabled(), c.addEnabled);
  }
}

TEST_F(AddFilterFormTest, EachShowingStartsEmpty) {
  dialog_.show();
  Check("/list.txt");
  ASSERT_TRUE(Button("sButton1")->isEnabled());
  // Hiding and showing again must discard the check's result, so that a list cannot be added
  // without a new check.
  dialog_.hide();
  dialog_.show();
  EXPECT_EQ(Edit("FilterLabelEdit")->text().toStdString(), "Unknown Filter");
  EXPECT_EQ(Value("sLabel7"), "n/a");
  EXPECT_FALSE(Button("sButton1")->isEnabled());
  EXPECT_EQ(Edit("FilterUrlEdit")->text().toStdString(), Url("/list.txt"))
      << "the address typed last time stays";
}

TEST_F(AddFilterFormTest, EachShowingIsAPageVisit) {
  // Both variables must be set before the dialog is shown: the usage address points to the local
  // server, where the test can read the visit.
  const test::ScopedEnv home("HOME", dir_.Path().c_str());
  const test::ScopedEnv usage(std::string(kUsageStatsEnv).c_str(), server_->BaseUrl().c_str());
  module_->Settings.SetAnonymousData(true);
  // ResetVisit is static, so a visit begun by an earlier test in this process could otherwise
  // carry over.
  TXPerience::ResetVisit();
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const test::HttpRequest& request : server_->Requests()) {
          // %2F is an encoded slash, so this looks for /app/page; the ampersands around
          // action_name=addFilter keep longer values from matching.
          if (request.Target.find("%2Fapp%2Fpage&") != std::string::npos &&
              request.Target.find("&action_name=addFilter&") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      30000));
}

}  // namespace
}  // namespace veq
