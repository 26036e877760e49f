#pragma once
// What the desktop program tells the user about a list's downloads: when and why its last one
// failed.

#include <cstdint>
#include <string>

#include "foundation/filters/filter_details.h"

namespace veq {

// Unix seconds as the user's short local date and time.
std::string LocalDateTimeText(std::int64_t unixSeconds);
// "Last download failed on <date and time>: <reason>" (without a reason: up to the time); empty
// for no failure.
std::string ListFailureText(const TDownloadFailure& failure);

}  // namespace veq
