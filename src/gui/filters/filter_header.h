#pragma once
// The header of a filter list's text as the add-filter dialog reads it, and the markup of the
// list's home page for the dialog's HTML label. Plain code, no window.

#include <string>
#include <string_view>

namespace veq {

struct TFilterHeader {
  std::string Title;
  std::string Homepage;
  std::string Description;
  std::string License;
  std::string Version;
};

// Reads the header from the first line on: an empty or blank line ends it, a line not starting
// with "!" is skipped, and a "!" line whose trimmed text starts with "title:", "homepage:",
// "description:", "license:" or "version:" (any letter case) sets that value to the trimmed text
// after the line's first ":". A later line with the same key wins.
TFilterHeader ReadFilterHeader(std::string_view text);

// A link to the home page showing the address, when it is an http or https address holding
// none of `"`, `<` and `>`; otherwise the text with those three characters removed, so that a
// fetched value can never add markup (the label does not decode entities).
std::string HomepageMarkup(std::string_view homepage);

}  // namespace veq
