#pragma once
// The value lists of $domain, $denyallow, $app, $to and of cosmetic domain lists: entries
// separated by "," or "|", each optionally negated with "~"; an entry "/.../" is a regular
// expression that may hold the separator.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

struct TSyntaxListItem {
  std::string Value;  // as written, without its "~"; an escaped separator stays escaped
  bool Exception = false;
};

// Raises VeqRulesException for a list that starts or ends with the separator, an empty entry,
// and a "~" followed by "~", the separator or a blank; std::invalid_argument ("Invalid
// separator: %s") for a separator other than "," and "|". A blank text gives no items.
std::vector<TSyntaxListItem> ParseListItems(std::string_view text, char separator);

}  // namespace veq
