/*
 * Exercises the page that edits a list of lines, either allow-listed domains or custom rules
 * depending on the constructor's flag. The memo is loaded from a file and can be filled by import,
 * but the lines go to the service only when Apply or Clear sends them as one command. The button
 * states follow the memo's text. File names for import and export come from the fake prompter, so
 * they must be set before the click.
 */
#include "gui/filters/exceptions_frame.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "foundation/files/paths.h"
#include "tests/gui/filters/filters_fixture.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

class ExceptionsFrameTest : public test::FiltersTest {
 protected:
  static QPlainTextEdit* Memo(const TframeExceptions& page) {
    return page.findChild<QPlainTextEdit*>("sMemo1");
  }
  static QPushButton* Button(const TframeExceptions& page, const char* name) {
    return page.findChild<QPushButton*>(name);
  }
  // Export, Apply and Clear enabled.
  static std::vector<bool> Buttons(const TframeExceptions& page) {
    return {Button(page, "sButton2")->isEnabled(), Button(page, "sButton3")->isEnabled(),
            Button(page, "sButton4")->isEnabled()};
  }
  // A marker behind what was sent, so that "nothing sent" is known.
  void AwaitMarker() {
    // This works because commands arrive in the order sent: once Marker is in, an earlier command
    // would have been counted too.
    module_->IPCClient.SendCommand("Marker");
    ASSERT_TRUE(AwaitCount("Marker", 1));
  }
};

TEST_F(ExceptionsFrameTest, ApplySendsTheLinesThatAreNotBlankAsTyped) {
  Connect();
  const struct {
    bool isDomains;
    const char* command;
    const char* field;
  } modes[] = {{true, "SetWhitelistRules", "domains"}, {false, "SetCustomRules", "rules"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.command);
    TframeExceptions page(*module_, dir_.Path() + "missing.txt", mode.isDomains);
    page.show();
    // Seven lines become four: those with only spaces or tabs and the empty last one are dropped,
    // while leading spaces and the repeated a.example stay.
    Memo(page)->setPlainText("a.example\n   \n\t\n  b.example\na.example\nhttps://c.example/\n");
    QTest::mouseClick(Button(page, "sButton3"), Qt::LeftButton);
    ASSERT_TRUE(AwaitCount(mode.command, 1));
    EXPECT_EQ(Received(mode.command).front(),
              (nlohmann::json{
                  {mode.field, {"a.example", "  b.example", "a.example", "https://c.example/"}}}));
    // Apply is off again once the text has been sent.
    EXPECT_EQ(Buttons(page), (std::vector<bool>{true, false, true}));
  }
}

TEST_F(ExceptionsFrameTest, ClearSendsAnEmptyListAndDisablesTheButtons) {
  test::WriteFile(Paths().WhitelistFile, "a.example\r\nb.example\r\n");
  Connect();
  TframeExceptions page(*module_, Paths().WhitelistFile, true);
  page.show();
  // Line ends become single newlines, and the final one leaves no empty line behind.
  EXPECT_EQ(Memo(page)->toPlainText().toStdString(), "a.example\nb.example");
  EXPECT_EQ(Buttons(page), (std::vector<bool>{true, false, true})) << "Apply off at the start";
  QTest::mouseClick(Button(page, "sButton4"), Qt::LeftButton);
  ASSERT_TRUE(AwaitCount("SetWhitelistRules", 1));
  // Parsed from text because an empty brace pair in an nlohmann initializer gives null, not an
  // empty array.
  EXPECT_EQ(Received("SetWhitelistRules").front(), nlohmann::json::parse(R"({"domains":[]})"));
  EXPECT_EQ(Buttons(page), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile), "a.example\r\nb.example\r\n")
      << "the page never writes the list file";
}

TEST_F(ExceptionsFrameTest, AnEmptyMemoCannotBeApplied) {
  // No connection is made here: the buttons depend on the text alone.
  TframeExceptions page(*module_, dir_.Path() + "missing.txt", false);
  EXPECT_TRUE(Memo(page)->toPlainText().isEmpty()) << "a missing file gives an empty memo";
  EXPECT_EQ(Buttons(page), (std::vector<bool>{false, false, false}));
  Memo(page)->setPlainText("||ads.example^");
  EXPECT_EQ(Buttons(page), (std::vector<bool>{true, true, true}));
  Memo(page)->clear();
  EXPECT_EQ(Buttons(page), (std::vector<bool>{false, false, false}));
}

TEST_F(ExceptionsFrameTest, ImportFillsTheMemoAndSendsNothing) {
  Connect();
  TframeExceptions page(*module_, Paths().CustomRulesFile, false);
  page.show();
  // The byte \xe9 followed by a dot is not valid UTF-8, so the second file has to be read in a
  // single-byte code page. The UTF-16 text holds zero bytes, at which a C string would end, so its
  // length is given: 2 bytes of byte order mark plus 4 characters of 2 bytes make 10.
  const struct {
    const char* name;
    std::string bytes;
    const char* memo;
  } files[] = {
      {"utf8.txt", "caf\xc3\xa9.example\n||b^\n", "caf\xc3\xa9.example\n||b^"},
      {"ansi.txt", "caf\xe9.example\r\n", "caf\xc3\xa9.example"},
      {"utf16.txt",
       std::string("\xff\xfe"
                   "a\0.\0b\0\n\0",
                   10),
       "a.b"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    // Emptying the memo switches Apply off, so the check below shows that the import itself turned
    // it on.
    Memo(page)->clear();
    test::WriteFile(dir_.Path() + file.name, file.bytes);
    prompter_->fileName = dir_.Path() + file.name;
    QTest::mouseClick(Button(page, "sButton1"), Qt::LeftButton);
    EXPECT_EQ(Memo(page)->toPlainText().toStdString(), file.memo);
    EXPECT_TRUE(Button(page, "sButton3")->isEnabled());
  }
  prompter_->fileName = dir_.Path() + "none.txt";
  QTest::mouseClick(Button(page, "sButton1"), Qt::LeftButton);
  EXPECT_EQ(Memo(page)->toPlainText().toStdString(), "a.b") << "a missing file changes nothing";
  AwaitMarker();
  EXPECT_EQ(Count("SetCustomRules"), 0u);
}

TEST_F(ExceptionsFrameTest, ExportWritesTheLinesAsUtf8) {
  TframeExceptions page(*module_, dir_.Path() + "missing.txt", true);
  Memo(page)->setPlainText("caf\xc3\xa9.example\n  b.example");
  prompter_->fileName = dir_.Path() + "out/list";
  std::filesystem::create_directories(dir_.Path() + "out");
  QTest::mouseClick(Button(page, "sButton2"), Qt::LeftButton);
  // The last line gets a newline too, which the memo text does not have.
  EXPECT_EQ(test::ReadFile(dir_.Path() + "out/list.txt"), "caf\xc3\xa9.example\n  b.example\n")
      << "the default extension is added";
  EXPECT_TRUE(prompter_->messages.empty());

  // The folder does not exist, so the file cannot be created and one message must follow.
  prompter_->fileName = dir_.Path() + "no-folder/list.txt";
  QTest::mouseClick(Button(page, "sButton2"), Qt::LeftButton);
  EXPECT_EQ(prompter_->messages.size(), 1u) << "a failed export is told";
}

}  // namespace
}  // namespace veq
