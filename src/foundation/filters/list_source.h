#pragma once
// Where the rules of a set of filter lists come from: nothing yet, only the built-in first-start
// list the core seeds list 1 with, or at least one downloaded list. The core tells the desktop
// program this of the lists its engine was built from, so the status the user sees follows what
// filters, not what lies on disk.

#include <cstdint>
#include <string_view>

namespace veq {

// The embedded resource holding the built-in first-start list.
inline constexpr std::string_view kFirstStartListResource = "filter1";

// Ordered: the source of several lists is the greatest of theirs.
enum class TListSource : std::int32_t {
  None = 0,         // no list with rules
  BuiltInOnly = 1,  // the built-in first-start list alone: nothing has been downloaded yet
  Downloaded = 2,   // at least one downloaded list
};

// One list's text: an empty text is none; a text that is exactly the built-in first-start list
// counts as that list, whichever list it stands in for; any other text was downloaded.
TListSource ListTextSource(std::string_view text);

}  // namespace veq
