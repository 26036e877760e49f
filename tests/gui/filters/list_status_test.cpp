#include "gui/filters/list_status.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QDateTime>
#include <QLocale>

#include "tests/support/scoped_env.h"

namespace veq {
namespace {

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
