/*
 * Checks that cookie dates are read leniently in form but strictly in value, and are written in
 * one fixed form that can be read back.
 */
#include "http/advanced/cookie_date.h"

#include <gtest/gtest.h>

#include <chrono>

namespace veq {
namespace {

using std::chrono::day;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::month;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year;
using namespace std::chrono_literals;

// Builds the expected time in UTC from calendar fields. The fields are not checked, so they have
// to form a real date.
TCookieTime At(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// Weekday and zone may be missing, case and outer spaces do not matter, and the year may come
// last. Two-digit years fall into the nearer century: 94 is 1994 and 21 is 2021.
TEST(CookieDateTest, ReadsTheFormsServersSend) {
  const struct {
    const char* text;
    TCookieTime expected;
  } cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 GMT", At(1970, 1, 1, 0, 0, 0)},
      {"Thu, 01-Jan-1970 00:00:01 GMT", At(1970, 1, 1, 0, 0, 1)},
      {"Sunday, 06-Nov-94 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37)},
      {"Wed, 09 Jun 21 10:18:14 GMT", At(2021, 6, 9, 10, 18, 14)},
      {"Sun Nov  6 08:49:37 1994", At(1994, 11, 6, 8, 49, 37)},
      {"  mon, 31 DECEMBER 2029 23:59:59 gmt ", At(2029, 12, 31, 23, 59, 59)},
      {"29 Feb 2028 1:2:3", At(2028, 2, 29, 1, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseCookieDate(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

// A time is required, and each field has to be in range. The day is also checked against its
// month, so 31 Feb fails, and "001" fails for having three digits.
TEST(CookieDateTest, GarbageIsNoDate) {
  for (const char* text : {"", "never", "Thu, 01 Jan 1970", "01 Jan 1970 24:00:00",
                           "31 Feb 2027 00:00:00", "01 Foo 2027 00:00:00", "01 Jan 1500 00:00:00",
                           "001 Jan 2027 00:00:00", "01 Jan 2027 00:60:00", "32 Jan 2027 1:1:1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseCookieDate(text).has_value());
  }
}

// Day and time are padded to two digits, and the weekday is worked out from the date.
TEST(CookieDateTest, WritesTheCommonForm) {
  EXPECT_EQ(FormatCookieDate(At(1970, 1, 1, 0, 0, 0)), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatCookieDate(At(2026, 12, 14, 2, 5, 9)), "Mon, 14 Dec 2026 02:05:09 GMT");
  EXPECT_EQ(ParseCookieDate(FormatCookieDate(At(2031, 7, 4, 13, 0, 59))),
            At(2031, 7, 4, 13, 0, 59));
}

}  // namespace
}  // namespace veq
