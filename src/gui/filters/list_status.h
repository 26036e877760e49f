#pragma once
// What the desktop program tells the user about the lists behind the core's rules: whether any
// list the core filters with has been downloaded or only the built-in first-start list is there,
// and when and why a list's last download failed. Read from the core's data folder through the
// program's copy of the filter registry; nothing is written.

#include <cstdint>
#include <string>

#include "foundation/filters/filter_details.h"

namespace veq {

class TVEQFilterManager;

enum class TListSource {
  None,         // no enabled list has a file with rules
  BuiltInOnly,  // the built-in first-start list alone: nothing has been downloaded yet
  Downloaded,   // at least one enabled list was downloaded
};

// From the enabled lists' files: a file holding exactly the built-in list's text counts as the
// built-in list, whichever list it stands in for.
TListSource EnabledListSource(const TVEQFilterManager& manager);

// Unix seconds as the user's short local date and time.
std::string LocalDateTimeText(std::int64_t unixSeconds);
// "Last download failed on <date and time>: <reason>" (without a reason: up to the time); empty
// for no failure.
std::string ListFailureText(const TDownloadFailure& failure);

}  // namespace veq
