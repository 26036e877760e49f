// The journal layer: entries from `journalctl -o json` output, whatever their values look like,
// and the command line the real reader runs, through a recording journalctl stub.

#include "platform/event_log/journal_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Checks journal reading in two stages: prepared text goes straight through ParseJournalJson, then
// whole queries go through the reader that MakeJournalctlReader returns. For the second stage a
// fixture puts a shell script named journalctl in a temporary folder and makes that folder the
// whole PATH. Install has to run before a query that expects an answer, because until then the
// folder holds no command.
TEST(JournalReaderTest, EntriesKeepTheirFieldsInOrderAndTextValuesOnly) {
  const struct {
    const char* name;
    const char* output;
    std::vector<Fields> entries;
  } kCases[] = {
      {"plain strings in their order",
       R"({"UNIT":"tessaline.service","MESSAGE":"failed","MESSAGE_ID":"x"})",
       {{{"UNIT", "tessaline.service"}, {"MESSAGE", "failed"}, {"MESSAGE_ID", "x"}}}},
      {"one entry per line", "{\"A\":\"1\"}\n{\"A\":\"2\"}\n", {{{"A", "1"}}, {{"A", "2"}}}},
      {"bytes that are UTF-8 become text", R"({"MESSAGE":[104,105]})", {{{"MESSAGE", "hi"}}}},
      {"bytes that are not text are left out", R"({"MESSAGE":[255,0],"A":"1"})", {{{"A", "1"}}}},
      {"the first of several values", R"({"A":["one","two"]})", {{{"A", "one"}}}},
      {"a value too large to print", R"({"A":null,"B":"2"})", {{{"B", "2"}}}},
      {"garbage lines are skipped", "not json\n[1,2]\n{\"A\":\"1\"}\n{broken", {{{"A", "1"}}}},
      {"nothing", "", {}},
  };
  // The garbage row has four lines and gives one entry: `[1,2]` is valid JSON but not an object,
  // so it is dropped like the broken ones.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    const std::vector<TJournalEntry> entries = ParseJournalJson(row.output);
    ASSERT_EQ(entries.size(), row.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].Fields, row.entries[i]);
  }
}

TEST(JournalReaderTest, FieldsAndTimeAreReadFromTheEntry) {
  const auto entries =
      ParseJournalJson(R"({"__REALTIME_TIMESTAMP":"1700000000123456","UNIT":"a"})");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Field("UNIT"), "a");
  // An absent field reads as an empty string, the same as a field whose value is empty.
  EXPECT_EQ(entries[0].Field("MISSING"), "");
  EXPECT_EQ(entries[0].Time().time_since_epoch(), std::chrono::microseconds(1700000000123456));
  // A timestamp that is not a number gives the clock's epoch, not an exception.
  EXPECT_EQ(ParseJournalJson(R"({"__REALTIME_TIMESTAMP":"soon"})")[0].Time(),
            std::chrono::system_clock::time_point());
}

// A `journalctl` first in PATH that records its arguments and prints a prepared answer.
class JournalctlTest : public ::testing::Test {
 protected:
  // The script writes each argument on its own line, so argument boundaries show in the record,
  // and `>` keeps only the latest run. It calls /bin/cat by its full path because PATH has no
  // system folders.
  void Install(const std::string& answer) {
    test::WriteFile(answer_, answer);
    test::WriteFile(bin_ + "journalctl", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" +
                                             calls_ + "'\n/bin/cat '" + answer_ + "'\n");
    chmod((bin_ + "journalctl").c_str(), 0755);
  }

  test::TempDir dir_;
  const std::string bin_ = dir_.Path() + "bin/";
  const std::string calls_ = dir_.Path() + "calls.txt";
  const std::string answer_ = dir_.Path() + "answer.txt";
  // Declared last because it needs bin_, which in turn needs dir_; members are initialised in
  // declaration order.
  test::ScopedEnv path_{"PATH", bin_.c_str()};
};

TEST_F(JournalctlTest, TheQueryBecomesJournalctlsArguments) {
  Install("{\"A\":\"1\"}\n{\"A\":\"2\"}\n{\"A\":\"3\"}\n");
  TJournalQuery query;
  query.Matches = {"UNIT=tessaline.service", "MESSAGE_ID=abc"};
  query.Since = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  query.MaxCount = 2;
  // The stub ignores --lines and prints three entries, so the reader itself must cut the result to
  // two, keeping the first ones printed.
  const auto entries = MakeJournalctlReader()->Query(query);
  EXPECT_EQ(test::ReadFile(calls_),
            "--output=json\n--all\n--no-pager\n--quiet\n--reverse\n--lines=2\n"
            "--since=@1700000000\nUNIT=tessaline.service\nMESSAGE_ID=abc\n");
  ASSERT_EQ(entries.size(), 2u) << "never more than asked for";
  EXPECT_EQ(entries[1].Field("A"), "2");
}

TEST_F(JournalctlTest, AJournalThatIsMissingOrPrintsGarbageGivesNothing) {
  EXPECT_TRUE(MakeJournalctlReader()->Query({}).empty()) << "no journalctl at all";
  // The escape \x02 ends at the g, which is not a hex digit.
  Install("Failed to open journal: Permission denied\n\x01\x02garbage");
  EXPECT_TRUE(MakeJournalctlReader()->Query({}).empty());
}

}  // namespace
}  // namespace veq
