/*
 * Turns the text of a cookie's expiry date into a point in time and back. Parsing cuts the text at
 * delimiters and offers each token in turn to the time, day, month and year readers, so the parts
 * may come in different orders and other words, such as weekday names, fall through. The range
 * checks run after the loop, once the parts are known. Both directions work in whole seconds of
 * UTC and share the month table.
 */
#include "http/advanced/cookie_date.h"

#include <array>
#include <cstdio>
#include <vector>

#include "foundation/text/text_case.h"

namespace veq {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Sunday first, because c_encoding() counts the weekdays from Sunday as 0.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};

// The colon (0x3A) is left out, so 08:49:37 stays one token, while the hyphen is in, so 06-Nov-94
// gives three.
bool IsDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `minDigits` to `maxDigits` digits at `pos`, which must not be followed by another digit.
bool ReadNumber(std::string_view token, std::size_t& pos, int minDigits, int maxDigits,
                int& value) {
  int digits = 0;
  value = 0;
  while (pos < token.size() && IsDigit(token[pos])) {
    // A digit too many fails the whole read: with a maximum of 2, "1994" is refused as a day and
    // stays available as a year.
    if (++digits > maxDigits) return false;
    value = value * 10 + (token[pos] - '0');
    ++pos;
  }
  return digits >= minDigits;
}

bool ReadTime(std::string_view token, int& hour, int& minute, int& second) {
  std::size_t pos = 0;
  if (!ReadNumber(token, pos, 1, 2, hour) || pos >= token.size() || token[pos++] != ':') {
    return false;
  }
  if (!ReadNumber(token, pos, 1, 2, minute) || pos >= token.size() || token[pos++] != ':') {
    return false;
  }
  return ReadNumber(token, pos, 1, 2, second);
}

bool ReadLeadingNumber(std::string_view token, int minDigits, int maxDigits, int& value) {
  std::size_t pos = 0;
  return ReadNumber(token, pos, minDigits, maxDigits, value);
}

bool ReadMonth(std::string_view token, int& month) {
  if (token.size() < 3) return false;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (EqualsIgnoreAsciiCase(token.substr(0, 3), kMonths[i])) {
      month = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> DateTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsDelimiter(static_cast<unsigned char>(text[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsDelimiter(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos > start) tokens.push_back(text.substr(start, pos - start));
  }
  return tokens;
}

}  // namespace

std::optional<TCookieTime> ParseCookieDate(std::string_view text) {
  using namespace std::chrono;
  std::optional<int> hour, minute, second, day, month, year;
  for (std::string_view token : DateTokens(text)) {
    int a = 0, b = 0, c = 0;
    // The order of the tests settles ambiguous numbers: in "06 Nov 94" the first number becomes
    // the day, and 94 reaches the year test because the day is taken.
    if (!hour && ReadTime(token, a, b, c)) {
      hour = a, minute = b, second = c;
    } else if (!day && ReadLeadingNumber(token, 1, 2, a)) {
      day = a;
    } else if (!month && ReadMonth(token, a)) {
      month = a;
    } else if (!year && ReadLeadingNumber(token, 2, 4, a)) {
      year = a;
    }
  }
  if (!hour || !day || !month || !year) return std::nullopt;
  int fullYear = *year;
  // Two-digit years fall in 1970 to 2069: 94 becomes 1994 and 25 becomes 2025, while 100 stays as
  // it is and is refused below.
  if (fullYear >= 70 && fullYear <= 99) fullYear += 1900;
  if (fullYear >= 0 && fullYear <= 69) fullYear += 2000;
  if (fullYear < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const year_month_day date{std::chrono::year{fullYear},
                            std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  // Catches days the month lacks, such as 31 Feb or day 0.
  if (!date.ok()) return std::nullopt;
  return sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second};
}

std::string FormatCookieDate(TCookieTime time) {
  using namespace std::chrono;
  // Rounds down rather than towards zero, so a time before 1970 still gives the right day and a
  // clock part that is not negative.
  const sys_days dayPoint = floor<days>(time);
  const year_month_day date{dayPoint};
  const hh_mm_ss<seconds> clock{time - dayPoint};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kWeekdays[weekday{dayPoint}.c_encoding()].data(), static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1].data(),
                static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace veq
