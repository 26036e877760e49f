// The "/UNINSTALL" feedback: once per machine, the form's checks, and the post to a scripted
// loopback server standing in for the maker's site.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/net/internet_component.h"
#include "foundation/settings/reg_utils.h"
#include "gui/localization/localization.h"
#include "gui/startup/start_up.h"
#include "gui/uninstall/uninstall_feedback.h"
#include "gui/uninstall/uninstall_form.h"
#include "gui/veq_helper.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/module_service_fixture.h"
#include "tests/support/https_test_server.h"
#include "tests/support/memory_registry.h"

namespace veq {
namespace {

// The subject is the reason followed by " - v" and the version. The comments field opens with
// "UID: ", the id and a CRLF even when nothing was typed. A space becomes %20 and not "+", a typed
// "+" becomes %2B, and "ß" is encoded as its two UTF-8 bytes, %C3%9F.
TEST(BuildFeedbackBodyTest, FieldsInOrderPercentEncoded) {
  const struct {
    const char* name;
    TFeedback feedback;
    const char* body;
  } cases[] = {
      {"plain",
       {"Expensive", "", ""},
       "subject=Expensive%20-%20v1.2.3&comments=UID%3A%20abc%0D%0A&email=&v=1.2.3&uid=abc"},
      {"UTF-8 and reserved characters",
       {"Zu teuer & groß", "a+b=c?", "me@mail.example"},
       "subject=Zu%20teuer%20%26%20gro%C3%9F%20-%20v1.2.3&comments=UID%3A%20abc%0D%0Aa%2Bb%3Dc%3F"
       "&email=me%40mail.example&v=1.2.3&uid=abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildFeedbackBody(c.feedback, "1.2.3", "abc"), c.body);
  }
}

TEST(UninstallSwitchTest, OffersTheFormOncePerMachine) {
  test::ScopedMemoryRegistry registry;
  int shown = 0;
  TStartUp::Uninstall([&] { ++shown; });
  EXPECT_EQ(shown, 1);
  // The stored value is what makes the second call below skip the form; both calls share one
  // registry.
  EXPECT_EQ(OpenProductRegistry(rkProduct, true)->getRegSetting("showFeedback"), "true");
  TStartUp::Uninstall([&] { ++shown; });
  EXPECT_EQ(shown, 1);
}

class UninstallFormTest : public test::ModuleServiceTest {
 protected:
  // Makes the client accept the test server's certificate; without it the TLS connection would be
  // refused.
  UninstallFormTest() { internet_.SetCaFile(server_.CaFile()); }

  // Builds the form on demand and keeps it in form_, which owns it; the reference returned is
  // valid until the next call or the end of the test. The spy is attached after construction, so
  // it counts acceptances from then on. Choose and CrashBoxShown work on this form and need it to
  // exist.
  TfrmUninstall& MakeForm() {
    TUninstallOptions options;
    options.Server = server_.Host();
    options.Internet = &internet_;
    options.Track = [this](const std::string& category, const std::string& action) {
      events_.push_back(category + "|" + action);
    };
    form_ = std::make_unique<TfrmUninstall>(*module_, options);
    accepted_ = std::make_unique<QSignalSpy>(form_.get(), &QDialog::accepted);
    return *form_;
  }
  void Choose(const char* reason) {
    // The reason must match an entry exactly: findText gives -1 for an unknown one, and that would
    // clear the selection.
    form_->sComboBox1->setCurrentIndex(form_->sComboBox1->findText(reason));
  }
  // The tests never show the form, so isVisible() would be false throughout; isVisibleTo tells
  // whether the box would show along with the form.
  bool CrashBoxShown() const { return form_->anonymousCrashData->isVisibleTo(form_.get()); }

  test::ScopedMemoryRegistry registry_;
  std::shared_ptr<test::FakePrompter> prompter_ = std::make_shared<test::FakePrompter>();
  test::ScopedSeam<IPrompterPtr> prompterSeam_{&SetPrompter, prompter_};
  // The form installs a program-wide localization; it goes with the test.
  test::ScopedSeam<std::unique_ptr<TVEQLocalization>> localization_{&SetLocalization, nullptr};
  // Read anew for each request, so a test sets it before it clicks the button.
  int status_ = 200;
  test::HttpsTestServer server_{test::HttpsTestServer::Transport::Tls,
                                [this](const test::HttpRequest&) {
                                  test::HttpResponse response;
                                  response.Status = status_;
                                  return response;
                                }};
  // Declared before the form, which holds a pointer to it, so that the form is destroyed first.
  // The same goes for the events its callback writes to.
  TVEQInternetComponent internet_;
  std::vector<std::string> events_;
  std::unique_ptr<TfrmUninstall> form_;
  std::unique_ptr<QSignalSpy> accepted_;
};

TEST_F(UninstallFormTest, StartsWithThePromptTheReasonsAndTheUsageEvent) {
  TfrmUninstall& form = MakeForm();
  EXPECT_EQ(form.windowTitle().toStdString(), "Uninstalling...");
  EXPECT_EQ(form.sComboBox1->currentText().toStdString(), "(Please type in or select)");
  EXPECT_EQ(form.sComboBox1->count(), 7);
  EXPECT_FALSE(CrashBoxShown());
  // Building the form is enough to report its use; nothing has been clicked yet.
  EXPECT_EQ(events_, std::vector<std::string>{"program|uninstall"});
  EXPECT_NE(form.footer->text().toStdString().find("Tessaline"), std::string::npos);
}

TEST_F(UninstallFormTest, CrashBoxShowsOnlyForTheTwoCrashReasons) {
  MakeForm();
  const struct {
    const char* reason;
    // Shown and hidden rows alternate, so the box has to change on each step.
    bool shown;
  } rows[] = {{"Crashes, errors (What happened?)", true},
              {"Expensive", false},
              {"Can't start the program (What happens?)", true},
              {"Other (Please describe)", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    Choose(row.reason);
    EXPECT_EQ(CrashBoxShown(), row.shown);
  }
  Choose("Crashes, errors (What happened?)");
  // Free text typed over a crash reason hides the box again, as it is neither of the two listed
  // reasons.
  form_->sComboBox1->setEditText("it crashed twice");
  EXPECT_FALSE(CrashBoxShown());
}

TEST_F(UninstallFormTest, UntouchedReasonAndEmptyCommentsCloseWithoutPosting) {
  TfrmUninstall& form = MakeForm();
  // Blanks and newlines alone count as no comment.
  form.sMemo1->setPlainText("  \n ");
  form.sButton1->click();
  EXPECT_EQ(accepted_->count(), 1);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(UninstallFormTest, AnAddressWithoutADotAfterTheAtKeepsTheFormOpen) {
  TfrmUninstall& form = MakeForm();
  Choose("Expensive");
  form.sEdit1->setText("  me@mail  ");
  form.sButton1->click();
  EXPECT_EQ(accepted_->count(), 0);
  // The trimmed address is written back to the field, and the check still fails, since "mail"
  // after the "@" has no dot.
  EXPECT_EQ(form.sEdit1->text().toStdString(), "me@mail");
  ASSERT_EQ(prompter_->messages.size(), 1u);
  EXPECT_EQ(prompter_->messages[0].kind, TMessageKind::mkWarning);
  EXPECT_EQ(prompter_->messages[0].title, "Oops...");
  EXPECT_EQ(prompter_->messages[0].text, "Invalid e-mail address.");
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(form.sButton1->isEnabled());
}

TEST_F(UninstallFormTest, ASentFormReachesTheFeedbackPage) {
  TfrmUninstall& form = MakeForm();
  Choose("Crashes, errors (What happened?)");
  form.anonymousCrashData->setChecked(true);
  form.sMemo1->setPlainText("Stürzt ab & friert ein");
  form.sButton1->click();
  EXPECT_EQ(accepted_->count(), 1);
  // The button stays disabled after a successful post, unlike after a rejected address, where the
  // user has to be able to try again.
  EXPECT_FALSE(form.sButton1->isEnabled());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Target, "/feedback");
  EXPECT_EQ(requests[0].Header("Referer"), kFeedbackPage);
  // The ticked crash box adds nothing to this body, which holds just the reason, the comments and
  // an empty address.
  EXPECT_EQ(requests[0].Body,
            BuildFeedbackBody({"Crashes, errors (What happened?)", "Stürzt ab & friert ein", ""},
                              TFileUtils::GetBuildInfoAsString(), GetClientId()));
  // Spelled out by hand, because the expected body above comes from the same builder the form may
  // use, and a mistake in it would pass there. "ü" becomes %C3%BC.
  EXPECT_NE(requests[0].Body.find("&comments=UID%3A%20" + GetClientId() +
                                  "%0D%0ASt%C3%BCrzt%20ab%20%26%20friert%20ein&email=&v="),
            std::string::npos);
  EXPECT_EQ(events_, (std::vector<std::string>{"program|uninstall", "program|feedback"}));
}

TEST_F(UninstallFormTest, AFailedPostClosesTheForm) {
  // The server now answers with an error. The form must still be accepted after a single request,
  // and without a message to the user.
  status_ = 500;
  TfrmUninstall& form = MakeForm();
  form.sComboBox1->setEditText("Slow on my machine");
  form.sEdit1->setText("");
  form.sButton1->click();
  EXPECT_EQ(accepted_->count(), 1);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(prompter_->messages.empty());
}

}  // namespace
}  // namespace veq
