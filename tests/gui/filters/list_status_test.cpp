#include "gui/filters/list_status.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QDateTime>
#include <QLocale>
#include <filesystem>

#include "foundation/files/paths.h"
#include "foundation/files/resources.h"
#include "foundation/filters/filter_manager.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// Lists 1 and 2 are on by default, list 3 is off.
constexpr const char* kRegistry = R"({
  "groups": [],
  "tags": [{"tagId": 2, "keyword": "default:enabled"}, {"tagId": 3, "keyword": "default:visible"}],
  "filters": [
    {"filterId": 1, "name": "Base", "groupId": 1, "tags": [2, 3]},
    {"filterId": 2, "name": "Privacy", "groupId": 2, "tags": [2, 3]},
    {"filterId": 3, "name": "Off", "groupId": 1, "tags": [3]}
  ]
})";

TEST(ListStatusTest, TheEnabledListsFilesTellWhereTheRulesComeFrom) {
  const test::TempDir dir;
  TVEQPath::Initialize(dir.Path() + "data/", dir.Path() + "app/");
  test::WriteFile(Paths().DefaultFiltersFile, kRegistry);
  TVEQFilterManager manager;
  manager.SetAutoSave(false);
  manager.LoadFilters();  // seeds list 1 with the built-in list
  const std::string builtIn = ReadResourceText("filter1");
  ASSERT_FALSE(builtIn.empty());
  ASSERT_EQ(test::ReadFile(Paths().FiltersDir + "1.txt"), builtIn);

  const std::string downloaded = "! Title: Downloaded\n||ads.example^\n";
  const std::string longer = builtIn + "||more.example^\n";
  const struct {
    const char* name;
    const char* list1;  // nullptr: no file
    const char* list2;
    const char* list3;
    TListSource source;
  } cases[] = {
      {"no file at all", nullptr, nullptr, nullptr, TListSource::None},
      {"empty files", "", "", nullptr, TListSource::None},
      {"the seeded list 1", builtIn.c_str(), nullptr, nullptr, TListSource::BuiltInOnly},
      {"a download of a list that is off", builtIn.c_str(), nullptr, downloaded.c_str(),
       TListSource::BuiltInOnly},
      {"the built-in text standing in for list 2", nullptr, builtIn.c_str(), nullptr,
       TListSource::BuiltInOnly},
      {"list 2 downloaded", builtIn.c_str(), downloaded.c_str(), nullptr, TListSource::Downloaded},
      {"list 1 replaced by its download", downloaded.c_str(), nullptr, nullptr,
       TListSource::Downloaded},
      {"the built-in text with one more line", longer.c_str(), nullptr, nullptr,
       TListSource::Downloaded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int id = 1;
    for (const char* text : {c.list1, c.list2, c.list3}) {
      const std::string path = Paths().FiltersDir + std::to_string(id++) + ".txt";
      std::filesystem::remove(path);
      if (text != nullptr) test::WriteFile(path, text);
    }
    EXPECT_EQ(EnabledListSource(manager), c.source);
  }
}

// Reads the time zone again once the variable is back.
struct TzReset {
  ~TzReset() { tzset(); }
};

TEST(ListStatusTest, AFailureShowsItsLocalTimeAndReason) {
  const TzReset reset;
  const test::ScopedEnv zone("TZ", "America/New_York");
  tzset();
  // 03:30 UTC on 11 March 2026 is 23:30 on the 10th in New York.
  const std::int64_t instant = 1773199800;
  const std::string local =
      QLocale()
          .toString(QDateTime(QDate(2026, 3, 10), QTime(23, 30)), QLocale::ShortFormat)
          .toStdString();
  EXPECT_EQ(LocalDateTimeText(instant), local);
  EXPECT_EQ(ListFailureText({instant, "HTTP status 404"}),
            "Last download failed on " + local + ": HTTP status 404");
  EXPECT_EQ(ListFailureText({instant, ""}), "Last download failed on " + local);
  EXPECT_EQ(ListFailureText({0, "stale reason"}), "");
}

}  // namespace
}  // namespace veq
