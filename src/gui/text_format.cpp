/*
 * Builds the text in one pass over the pattern, so a "%s" inside an argument is copied and not
 * filled in turn.
 */
#include "gui/text_format.h"

namespace veq {

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string text;
  text.reserve(pattern.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char kind = pattern[i + 1];
      if (kind == '%') {
        text.push_back('%');
        ++i;
        continue;
      }
      if (kind == 'd' || kind == 's') {
        // With no argument left the placeholder yields nothing: "%d of %d" with only "3" gives "3
        // of ".
        if (next != args.end()) text.append(*next++);
        ++i;
        continue;
      }
    }
    text.push_back(pattern[i]);
  }
  return text;
}

}  // namespace veq
