/*
 * Checks the domain test and two HTTPS dialogs by driving real widgets, which are looked up by
 * object name and so break these tests when renamed. The exclusions dialog takes its typed text
 * from the fixture's prompter, updates its list and sends a SetHTTPSExclusion command, which the
 * tests read back from what the other end received. Tests that expect a command call Connect
 * first.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "foundation/files/paths.h"
#include "gui/controls/html_label.h"
#include "gui/https/https_agree_form.h"
#include "gui/https/https_exclusions_form.h"
#include "tests/gui/filters/filters_fixture.h"

namespace veq {
namespace {

TEST(IsValidDomainTest, NeedsADotAndAHostThatParses) {
  // A port or a path after the host is accepted; a missing dot, a space or an angle bracket is
  // refused.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"bank.example", true},
               {"www.bank.example", true},
               {"localhost", false},
               {"bank example.com", false},
               {"", false},
               {"a.b:443", true},
               {"bank.example/path", true},
               {"ba<nk.example", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidDomain(c.text), c.valid);
  }
}

class HttpsExclusionsTest : public test::FiltersTest {
 protected:
  std::vector<std::string> Shown() const {
    std::vector<std::string> hosts;
    const auto* list = dialog_.findChild<QListWidget*>("sListBox1");
    for (int i = 0; i < list->count(); ++i) hosts.push_back(list->item(i)->text().toStdString());
    return hosts;
  }
  // Gives an empty string when no row is current, so a comparison with a host name fails instead
  // of dereferencing null.
  std::string Selected() const {
    const auto* item = dialog_.findChild<QListWidget*>("sListBox1")->currentItem();
    return item ? item->text().toStdString() : "";
  }
  void Search(const char* text) { dialog_.findChild<QLineEdit*>("SearchBox1")->setText(text); }
  void Click(const char* name) {
    QTest::mouseClick(dialog_.findChild<QPushButton*>(name), Qt::LeftButton);
  }
  bool Shows(const std::string& host) const {
    const auto hosts = Shown();
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
  }

  // The pointer is dereferenced while the fixture is being constructed, so the base class must
  // have module_ ready by the end of its own constructor; SetUp would be too late.
  TfrmHTTPSExclusions dialog_{*module_};
};

TEST_F(HttpsExclusionsTest, AddsHostsLowerCasedAndRefusesBadOrKnownOnes) {
  Connect();
  dialog_.show();
  ASSERT_TRUE(Shows("ally.com")) << "the built-in list";
  EXPECT_EQ(Selected(), Shown().front());

  const struct {
    const char* typed;
    const char* warning;  // empty: added
  } cases[] = {{"localhost", "Incorrect domain name"},
               {"ALLY.com", "Domain already exists"},
               {"WWW.My-Bank.Example", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Cleared for each case, so that the count of one below belongs to this entry alone.
    prompter_->messages.clear();
    prompter_->input = c.typed;
    Click("sButton1");
    if (*c.warning != '\0') {
      ASSERT_EQ(prompter_->messages.size(), 1u);
      EXPECT_EQ(prompter_->messages[0].text, c.warning);
      EXPECT_EQ(prompter_->messages[0].kind, TMessageKind::mkWarning);
    } else {
      EXPECT_TRUE(prompter_->messages.empty());
    }
  }
  prompter_->input.reset();
  Click("sButton1");  // cancelled

  ASSERT_TRUE(AwaitCount("SetHTTPSExclusion", 1));
  // The marker is sent after all the clicks, so once it arrives, anything sent before it has
  // arrived too. The exact comparison below then proves that the refused and cancelled entries
  // sent nothing.
  module_->IPCClient.SendCommand("Marker");
  ASSERT_TRUE(AwaitCount("Marker", 1));
  EXPECT_EQ(Received("SetHTTPSExclusion"),
            std::vector<nlohmann::json>{
                nlohmann::json::parse(R"({"isAdded":true,"domain":"www.my-bank.example"})")});
  EXPECT_TRUE(Shows("my-bank.example"));
  EXPECT_FALSE(Shows("www.my-bank.example"));
  EXPECT_FALSE(std::filesystem::exists(Paths().HttpsRulesFile)) << "the dialog never writes";
}

TEST_F(HttpsExclusionsTest, RemovesABuiltInHost) {
  Connect();
  dialog_.show();
  // Searching narrows the list and makes the match current, and the current row is what sButton2
  // removes.
  Search("ally.com");
  ASSERT_EQ(Selected(), "ally.com");
  Click("sButton2");
  ASSERT_TRUE(AwaitCount("SetHTTPSExclusion", 1));
  EXPECT_EQ(Received("SetHTTPSExclusion").front(),
            nlohmann::json::parse(R"({"isAdded":false,"domain":"ally.com"})"));
  EXPECT_FALSE(Shows("ally.com"));
  // With the search cleared the full list is back, so the host must be gone from the data and not
  // just from the filtered view.
  Search("");
  EXPECT_FALSE(Shows("ally.com"));
}

TEST_F(HttpsExclusionsTest, SearchesInAnyLetterCase) {
  // The dialog is neither connected nor shown here, so filling and searching the list must work
  // without either.
  const std::size_t all = Shown().size();
  Search("ALLY");
  ASSERT_FALSE(Shown().empty());
  for (const std::string& host : Shown()) {
    SCOPED_TRACE(host);
    EXPECT_NE(host.find("ally"), std::string::npos);
  }
  EXPECT_TRUE(Shows("ally.com"));
  EXPECT_EQ(Selected(), Shown().front());
  // Spaces alone count as no search, so the full number of rows returns.
  Search("  ");
  EXPECT_EQ(Shown().size(), all);
  EXPECT_EQ(Selected(), Shown().front());
}

class HttpsAgreeTest : public test::FiltersTest {
 protected:
  TfHttpsAgree dialog_{*module_};
};

TEST_F(HttpsAgreeTest, OkConsentsAndTheCloseBoxCancels) {
  auto* label = dialog_.findChild<TVeqHtmlLabel*>("shtmLabel");
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label->Parsed().Links.size(), 1u);
  EXPECT_TRUE(label->Parsed().Links[0].endsWith("/en/articles/7959249-what-is-https-filtering"));
  EXPECT_TRUE(label->Caption().contains("Learn more...</a>"));

  dialog_.open();
  QTest::mouseClick(dialog_.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  // The dialog is opened again for each way out, because OK has already ended the first round.
  // Closing the window and pressing Escape must both give Rejected.
  dialog_.open();
  dialog_.close();
  EXPECT_EQ(dialog_.result(), QDialog::Rejected);
  dialog_.open();
  QTest::keyClick(&dialog_, Qt::Key_Escape);
  EXPECT_EQ(dialog_.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace veq
