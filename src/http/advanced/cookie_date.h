#pragma once
// The dates of cookie Expires attributes: read leniently, as browsers read them (any of the
// date forms servers send, two-digit years included), and written in the one form browsers
// all accept: "Thu, 01 Jan 1970 00:00:00 GMT".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veq {

using TCookieTime = std::chrono::sys_seconds;

// None when the text holds no complete, valid date.
std::optional<TCookieTime> ParseCookieDate(std::string_view text);
std::string FormatCookieDate(TCookieTime time);

}  // namespace veq
