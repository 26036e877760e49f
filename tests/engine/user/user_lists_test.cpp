/*
 * Exercises the two text-file lists, TWhitelist and TUserRules, from their bytes on disk to the
 * rule lists built from them. A list loads its file when created, and each accepted change alters
 * the entries in memory, attempts a save and fires OnChanged. If the file exists but cannot be
 * read, saving stays blocked until a later Load succeeds, so tests prepare the file before they
 * create or reload a list. The fixture points Paths() at a temporary folder and counts the events
 * of its lists in changes_. The last tests check how entries become rules: allowlist sites are
 * escaped into exceptions, user rules are converted line by line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/user/user_rules.h"
#include "engine/user/whitelist.h"
#include "foundation/files/paths.h"
#include "rules/network_rule.h"
#include "rules/url/request.h"
#include "tests/support/file_io.h"
#include "tests/support/recording_log.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;

// Saved files start with this mark, while most files written by the tests do not, so its absence
// also shows that a file was never rewritten.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The rule lines of a list, read back through the rule list by their offsets.
Strings RuleLines(const IRuleList& list, const Strings& expectedLines) {
  Strings lines;
  // A rule is found by the offset of its line, each line taking its length plus one for the line
  // end. "||a.example^" has 12 characters, so the next rule is at 13; "b.example##.ad" has 14, so
  // the list ends at 28. The step uses the expected length, so a line of another length makes the
  // later lookups miss.
  int offset = 0;
  for (const std::string& expected : expectedLines) {
    // A missing rule becomes a visible text, so the comparison shows which line is absent instead
    // of raising.
    lines.push_back(list.RetrieveRuleText(offset).value_or("(none)"));
    offset += static_cast<int>(expected.size()) + 1;
  }
  return lines;
}

class UserListsTest : public ::testing::Test {
 protected:
  void SetUp() override { TVEQPath::Initialize(dir_.Path(), dir_.Path()); }

  // A list with an event counter.
  template <typename TList>
  std::unique_ptr<TList> Make(std::shared_ptr<test::RecordingLog> log = nullptr) {
    // The constructor has already loaded the file when the handler is attached, so changes_ counts
    // what happens to the list afterwards.
    auto list = std::make_unique<TList>(log);
    list->OnChanged = [this](TStringListBase&) { ++changes_; };
    return list;
  }

  test::TempDir dir_;
  // Shared by the lists a test creates, so a second list adds to the same total.
  int changes_ = 0;
};

TEST_F(UserListsTest, AllowlistEntriesGoThroughTheFile) {
  auto list = Make<TWhitelist>();
  EXPECT_EQ(list->GetFilePath(), Paths().WhitelistFile);
  EXPECT_EQ(list->GetFilterId(), 998);
  IWhitelist& allowlist = *list;

  allowlist.Add("a.example");
  allowlist.Add("b.example");
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile), std::string(kBom) + "a.example\r\nb.example");

  // Adding an entry again writes the file again and fires once, without a second copy.
  std::filesystem::remove(Paths().WhitelistFile);
  // The file was removed just before, so its return proves that adding a known entry still saves.
  allowlist.Add("a.example");
  EXPECT_EQ(changes_, 3);
  EXPECT_EQ(allowlist.GetItems(), (Strings{"a.example", "b.example"}));
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile), std::string(kBom) + "a.example\r\nb.example");

  // Entries are deleted by position, counted from 0: this takes out a.example and leaves
  // b.example.
  allowlist.Delete(0);
  EXPECT_EQ(changes_, 4);
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile), std::string(kBom) + "b.example");
  EXPECT_TRUE(allowlist.Contains("b.example"));
  EXPECT_FALSE(allowlist.Contains("B.example"));
  EXPECT_FALSE(allowlist.Contains("a.example"));

  // A new component reads what the first one wrote.
  auto reloaded = Make<TWhitelist>();
  EXPECT_EQ(reloaded->GetItems(), Strings{"b.example"});
  EXPECT_EQ(changes_, 4);  // loading fires nothing
}

TEST_F(UserListsTest, AllowlistSitesMatchAsTypedInAnyCaseWithOrWithoutWww) {
  test::WriteFile(Paths().WhitelistFile, "Example.org\r\nWWW.Other.example");
  auto list = Make<TWhitelist>();
  const struct {
    const char* domain;
    bool expected;
  } cases[] = {
      {"example.org", true},       {"www.example.org", true},
      {"EXAMPLE.ORG", true},       {"other.example", true},
      {"ample.org", false},        {"sub.example.org", false},
      {"example.org.evil", false}, {"", false},
  };
  // After Load, then after each change.
  const auto check = [&](const char* stage) {
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(stage) + " " + row.domain);
      EXPECT_EQ(list->ContainsSite(row.domain), row.expected);
    }
  };
  check("loaded");
  list->SetItems({"WWW.example.org"});
  list->Add("other.EXAMPLE");
  check("set and added");
  EXPECT_FALSE(list->Contains("example.org"));  // the list itself stays exact
  // Deleting must also remove the site from the lookup and leave the other entry findable.
  list->Delete(0);
  EXPECT_FALSE(list->ContainsSite("example.org"));
  EXPECT_TRUE(list->ContainsSite("www.other.example"));
  // A disabled list matches no site, although its entries are still there.
  list->SetEnabled(false);
  EXPECT_FALSE(list->ContainsSite("other.example"));
}

TEST_F(UserListsTest, UserRulesEntriesGoThroughTheFile) {
  auto list = Make<TUserRules>();
  EXPECT_EQ(list->GetFilePath(), Paths().CustomRulesFile);
  EXPECT_EQ(list->GetFilterId(), 999);
  IUserRules& rules = *list;

  rules.Add("||a.example^");
  // SetItems replaces the whole list, so the rule added before is gone from the file, and three
  // lines fire one event.
  EXPECT_TRUE(rules.SetItems({"||b.example^", "example.org##.ad:remove()", "||b.example^"}));
  EXPECT_EQ(changes_, 2);
  // The file keeps the lines as written, duplicates included.
  EXPECT_EQ(test::ReadFile(Paths().CustomRulesFile),
            std::string(kBom) + "||b.example^\r\nexample.org##.ad:remove()\r\n||b.example^");

  // Index 1 is the cosmetic rule; both copies of the duplicate must survive, so nothing may be
  // merged on saving or loading.
  list->Delete(1);
  EXPECT_EQ(changes_, 3);
  auto reloaded = Make<TUserRules>();
  EXPECT_EQ(reloaded->GetItems(), (Strings{"||b.example^", "||b.example^"}));
}

TEST_F(UserListsTest, LoadKeepsEveryLineAsItStands) {
  // Four line ends give five entries: spaces are not trimmed, the blank line counts, and the final
  // line end leaves an empty last entry.
  test::WriteFile(Paths().WhitelistFile, "a\r\n b \r\n\r\nb\r\n");
  auto list = Make<TWhitelist>();
  EXPECT_EQ(list->GetItems(), (Strings{"a", " b ", "", "b", ""}));

  list->Add("a");  // saving writes the same text back, the empty last entry included
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile), std::string(kBom) + "a\r\n b \r\n\r\nb\r\n");
}

TEST_F(UserListsTest, LoadReadsEveryEncodingTheFileMayHave) {
  struct Case {
    const char* name;
    std::string bytes;
    Strings items;
  };
  // The UTF-16 text contains zero bytes that would end a C string, so its length of 10 is given: 2
  // bytes of mark and 4 characters of 2 bytes. In the Windows-1252 row the byte E9 becomes C3 A9
  // in UTF-8. CR LF is one line end, so "a\nb\rc\r\n" has three and gives four entries. An empty
  // file or a lone mark gives no entry at all, not one empty entry.
  const std::vector<Case> cases = {
      {"UTF-8 with mark",
       std::string(kBom) + "caf\xC3\xA9.example\r\nb",
       {"caf\xC3\xA9.example", "b"}},
      {"UTF-8 without mark", "caf\xC3\xA9.example", {"caf\xC3\xA9.example"}},
      {"UTF-16 LE",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0b\0",
                   10),
       {"a", "b"}},
      // Bytes that are no UTF-8 are kept, read as Windows-1252.
      {"Windows-1252", "caf\xE9.example\r\nb", {"caf\xC3\xA9.example", "b"}},
      {"LF and lone CR", "a\nb\rc\r\n", {"a", "b", "c", ""}},
      {"empty", "", {}},
      {"mark only", std::string(kBom), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(Paths().CustomRulesFile, c.bytes);
    EXPECT_EQ(Make<TUserRules>()->GetItems(), c.items);
  }
}

TEST_F(UserListsTest, AFileThatOpensButFailsToReadIsNeverOverwritten) {
  // Opening succeeds, reading from offset 0 fails with EIO.
  std::filesystem::create_directories(std::filesystem::path(Paths().CustomRulesFile).parent_path());
  // The link also serves as a marker: a save that replaced the target would leave an ordinary file
  // in its place.
  std::filesystem::create_symlink("/proc/self/mem", Paths().CustomRulesFile);
  auto log = std::make_shared<test::RecordingLog>();
  auto list = Make<TUserRules>(log);
  EXPECT_TRUE(list->GetItems().empty());
  ASSERT_EQ(log->Lines().size(), 1u);
  EXPECT_EQ(log->Lines()[0], "[Rules] Can't read " + Paths().CustomRulesFile +
                                 ", it is kept as it is and not saved");
  list->Add("||a.example^");
  EXPECT_TRUE(std::filesystem::is_symlink(Paths().CustomRulesFile));
  EXPECT_EQ(log->Lines().back(),
            "[Rules] Not saved: " + Paths().CustomRulesFile + " could not be read");
}

TEST_F(UserListsTest, AnUnreadableFileIsNeverOverwritten) {
  // A folder where the file should be: it cannot be read, so nothing may replace it.
  std::filesystem::create_directories(Paths().CustomRulesFile);
  // A file inside the folder shows whether anything has cleared or replaced it.
  test::WriteFile(Paths().CustomRulesFile + "/inside", "kept");
  auto log = std::make_shared<test::RecordingLog>();
  auto list = Make<TUserRules>(log);
  EXPECT_TRUE(list->GetItems().empty());
  ASSERT_EQ(log->Lines().size(), 1u);
  EXPECT_EQ(log->Lines()[0], "[Rules] Can't read " + Paths().CustomRulesFile +
                                 ", it is kept as it is and not saved");

  list->Add("||a.example^");  // changes the list in memory and tells the owner
  EXPECT_EQ(list->GetItems(), Strings{"||a.example^"});
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(log->Lines().back(),
            "[Rules] Not saved: " + Paths().CustomRulesFile + " could not be read");
  EXPECT_EQ(test::ReadFile(Paths().CustomRulesFile + "/inside"), "kept");

  // Once the file reads again, saving resumes.
  std::filesystem::remove_all(Paths().CustomRulesFile);
  test::WriteFile(Paths().CustomRulesFile, "||b.example^");
  // A successful Load lifts the block and replaces the entries in memory. "||a.example^", added
  // while the file was unreadable, is therefore missing from the text expected below.
  list->Load();
  list->Add("||c.example^");
  EXPECT_EQ(test::ReadFile(Paths().CustomRulesFile),
            std::string(kBom) + "||b.example^\r\n||c.example^");
}

TEST_F(UserListsTest, AFileWithoutReadPermissionKeepsWhatTheListHeld) {
  // Root is not held back by the permission bits, so the read would succeed and there would be
  // nothing to test.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  test::WriteFile(Paths().WhitelistFile, "a\r\nb");
  auto list = Make<TWhitelist>();
  ::chmod(Paths().WhitelistFile.c_str(), 0);
  // A failed load leaves the entries as they were; emptying the list here would lose the user's
  // sites.
  list->Load();
  EXPECT_EQ(list->GetItems(), (Strings{"a", "b"}));
  list->Add("c");
  ::chmod(Paths().WhitelistFile.c_str(), 0600);
  // Neither "c" nor the mark is in the file, so the Add made after the failed load did not write
  // it.
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile), "a\r\nb");
}

TEST_F(UserListsTest, AFailedSaveIsLoggedAndLeavesTheFile) {
  auto log = std::make_shared<test::RecordingLog>();
  auto list = Make<TWhitelist>(log);
  // This first save works, so the failure below comes from the replaced folder alone.
  list->Add("a.example");
  // The temporary file beside the target cannot be created in a missing folder that is a file.
  std::filesystem::remove_all(Paths().FiltersDir);
  test::WriteFile(Paths().ConfigDir + "filters", "not a folder");
  list->Add("b.example");
  EXPECT_EQ(list->GetItems(), (Strings{"a.example", "b.example"}));
  // The event fires for the change in memory, whether or not the save succeeded.
  EXPECT_EQ(changes_, 2);
  ASSERT_FALSE(log->Lines().empty());
  EXPECT_TRUE(log->Lines().back().starts_with("[Rules] Can't save " + Paths().WhitelistFile))
      << log->Lines().back();
  EXPECT_EQ(test::ReadFile(Paths().ConfigDir + "filters"), "not a folder");
}

TEST_F(UserListsTest, AFileNamedWithoutAFolderIsSavedInTheWorkingFolder) {
  auto log = std::make_shared<test::RecordingLog>();
  auto list = Make<TWhitelist>(log);
  // The working folder belongs to the whole process, so it is put back as soon as the save is done
  // and before the results are checked.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  list->SetFilePath("list.txt");
  list->Add("a.example");
  std::filesystem::current_path(previous);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(log->Lines().empty()) << log->Lines().front();
  EXPECT_EQ(test::ReadFile(dir_.Path() + "/list.txt"), std::string(kBom) + "a.example");
}

TEST_F(UserListsTest, DeleteOutsideTheListRaisesBeforeSaving) {
  auto list = Make<TWhitelist>();
  list->Add("a.example");
  // With one entry only index 0 is valid, so -1 and 1 are the nearest values outside on either
  // side. The event count and the file show that the exception comes before any effect.
  for (const int index : {-1, 1}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(list->Delete(index), std::out_of_range);
  }
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile), std::string(kBom) + "a.example");
}

TEST_F(UserListsTest, ADisabledListIsInert) {
  test::WriteFile(Paths().WhitelistFile, "a.example");
  auto list = Make<TWhitelist>();
  list->SetEnabled(false);
  list->Add("b.example");
  EXPECT_FALSE(list->SetItems({"c.example"}));
  // An index far outside the list raises nothing here, because the disabled state is decided
  // before the range.
  list->Delete(5);
  EXPECT_FALSE(list->Contains("a.example"));
  EXPECT_EQ(list->GetItems(), Strings{"a.example"});  // still answers
  EXPECT_EQ(changes_, 0);
  // The missing mark shows that none of the three calls wrote the file.
  EXPECT_EQ(test::ReadFile(Paths().WhitelistFile), "a.example");

  test::WriteFile(Paths().WhitelistFile, "x.example");
  list->SetFilePath(Paths().WhitelistFile);  // stored, not loaded
  EXPECT_EQ(list->GetItems(), Strings{"a.example"});
  list->SetEnabled(true);
  list->Load();
  EXPECT_EQ(list->GetItems(), Strings{"x.example"});
}

TEST_F(UserListsTest, AllowlistRules) {
  auto list = Make<TWhitelist>();
  struct Case {
    std::string site;
    std::string rule;
  };
  const std::vector<Case> cases = {
      {"Example.org", "@@///(www\\.)?example.org/$document,important"},
      {"www.example.org", "@@///(www\\.)?example.org/$document,important"},
      {"WWW.Example.org", "@@///(www\\.)?www.example.org/$document,important"},
      {"a.example|.*", "@@///(www\\.)?a.example\\|.\\*/$document,important"},
      {"(a+)?[b]{2}$^\\/",
       "@@///(www\\.)?\\(a\\+\\)\\?\\[b\\]\\{2\\}\\$\\^\\\\\\//$document,important"},
      {"a\nb.example", "@@///(www\\.)?a\\x0ab.example/$document,important"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    EXPECT_EQ(list->ItemToRules(c.site), Strings{c.rule});
  }

  list->SetItems({"a.example", "www.b.example"});
  const IRuleListPtr rules = list->CreateRuleList();
  EXPECT_EQ(rules->GetId(), 998);
  const Strings expected = {"@@///(www\\.)?a.example/$document,important",
                            "@@///(www\\.)?b.example/$document,important"};
  EXPECT_EQ(RuleLines(*rules, expected), expected);
}

TEST_F(UserListsTest, AllowlistTextCannotWidenItsRule) {
  auto list = Make<TWhitelist>();
  struct Case {
    std::string site;
    std::string url;
    bool allowed;
  };
  // The first three rows set the normal behaviour; the others are sites that would match b.example
  // if their text were read as a pattern. For example, ".*" becomes ".\*", one character and then
  // a literal star, which the URL does not contain.
  const std::vector<Case> cases = {
      {"a.example", "https://a.example/page", true},
      {"a.example", "https://www.a.example/page", true},
      {"a.example", "https://b.example/page", false},
      {"a.example|.*", "https://b.example/page", false},
      {".*", "https://b.example/page", false},
      {"b.example/(.*)?", "https://b.example/page", false},
      {"[a-z]+.example", "https://b.example/page", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site + " | " + c.url);
    const std::string line = list->ItemToRules(c.site).front();
    // The generated line is parsed and matched as a real network rule, so the test covers its
    // effect and not just its spelling.
    const TNetworkRule rule(line, 998, 0);
    const TRequest request(c.url, c.url, TRequestType::Document, "chrome", THTTPMethod::GET);
    EXPECT_EQ(rule.Match(request, true), c.allowed);
  }
}

TEST_F(UserListsTest, UserRulesBecomeTheirConvertedLines) {
  auto list = Make<TUserRules>();
  list->SetItems({"||a.example^", "b.example##.ad"});
  const IRuleListPtr plain = list->CreateRuleList();
  EXPECT_EQ(plain->GetId(), 999);
  const Strings expected = {"||a.example^", "b.example##.ad"};
  EXPECT_EQ(RuleLines(*plain, expected), expected);
  // 28 is the offset just past the second rule, 13 + 14 + 1, so nothing may be found there.
  EXPECT_FALSE(plain->RetrieveRuleText(28).has_value());
}

TEST_F(UserListsTest, ARefusedUserRuleIsSkippedAndLogged) {
  auto log = std::make_shared<test::RecordingLog>();
  auto list = Make<TUserRules>(log);
  // The five lines become four rules: the first passes unchanged, the second and fourth are
  // refused, the third is rewritten, and the last holds two commands and gives two rules.
  const Strings lines = {"||a.example^", "||ads.example^$redirect",
                         "example.org##.ad:style(color: red)", "~example.org##^responseheader(x)",
                         "example.org#$#log hello; log bye"};
  list->SetItems(lines);

  // Conversion works line by line, so a refusal costs that line alone and the rules after it are
  // still built.
  const IRuleListPtr rules = list->CreateRuleList();
  const Strings expected = {"||a.example^", "example.org#$#.ad { color: red }",
                            "example.org#%#//scriptlet('abp-log', 'hello')",
                            "example.org#%#//scriptlet('abp-log', 'bye')"};
  EXPECT_EQ(RuleLines(*rules, expected), expected);
  EXPECT_EQ(log->Lines(),
            (Strings{"[Rules] Skipped user rule: No redirect resource specified for 'redirect' "
                     "modifier",
                     "[Rules] Skipped user rule: Negated domains are not supported in "
                     "responseheader rules"}));
  // The refused lines stay in the list and the file.
  EXPECT_EQ(list->GetItems(), lines);
  // A new list reads the file, which proves that the original lines were saved and not their
  // converted forms.
  EXPECT_EQ(Make<TUserRules>()->GetItems(), lines);
}

TEST_F(UserListsTest, ListsWithoutALogStillSkipRefusedRules) {
  // The log is null here, so the refusal of the first line has nowhere to be reported and must
  // still not stop the second.
  auto list = Make<TUserRules>();
  list->SetItems({"example.org##^", "||a.example^"});
  const Strings expected = {"||a.example^"};
  EXPECT_EQ(RuleLines(*list->CreateRuleList(), expected), expected);
}

}  // namespace
}  // namespace veq
