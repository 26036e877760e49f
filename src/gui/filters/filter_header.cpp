/*
 * Parses the leading comment lines of a filter list into a TFilterHeader and turns a home page
 * into text for an HTML label.
 */
#include "gui/filters/filter_header.h"

#include <algorithm>
#include <array>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"

namespace veq {

TFilterHeader ReadFilterHeader(std::string_view text) {
  TFilterHeader header;
  const std::array<std::pair<std::string_view, std::string*>, 5> keys = {{
      {"title:", &header.Title},
      {"homepage:", &header.Homepage},
      {"description:", &header.Description},
      {"license:", &header.License},
      {"version:", &header.Version},
  }};
  for (const std::string& line : TStringUtils::SplitLines(text)) {
    if (TStringUtils::Trim(line).empty()) break;
    // The blank check above has already ended the loop for an empty line, so line[0] exists here.
    // An indented "!" does not count.
    if (line[0] != '!') continue;
    const std::string_view comment = TStringUtils::Trim(std::string_view(line).substr(1));
    for (const auto& [key, value] : keys) {
      // Each key ends with its colon, so the find below always succeeds, and only the first colon
      // splits: "! Version: 1:2" gives "1:2".
      if (!StartsWithIgnoreAsciiCase(comment, key)) continue;
      *value = std::string(TStringUtils::Trim(comment.substr(comment.find(':') + 1)));
      break;
    }
  }
  return header;
}

std::string HomepageMarkup(std::string_view homepage) {
  constexpr std::string_view kMarkup = "\"<>";
  const bool web = StartsWithIgnoreAsciiCase(homepage, "http://") ||
                   StartsWithIgnoreAsciiCase(homepage, "https://");
  // A quote could end the href attribute early, so such an address becomes stripped text instead
  // of a link.
  if (web && homepage.find_first_of(kMarkup) == std::string_view::npos) {
    const std::string address(homepage);
    return "<a href=\"" + address + "\">" + address + "</a>";
  }
  std::string text(homepage);
  std::erase_if(text, [&](char c) { return kMarkup.find(c) != std::string_view::npos; });
  return text;
}

}  // namespace veq
