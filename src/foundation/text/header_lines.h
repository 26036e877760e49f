#pragma once
// Header lines as the filter log shows them: a block of lines joined by CR LF split into
// key/value pairs, leaving out the lines the log has no use for.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

struct TElementHeader {
  std::string Key;
  std::string Value;

  static TElementHeader Create(std::string_view k, std::string_view v) {
    return {std::string(k), std::string(v)};
  }
  bool operator==(const TElementHeader&) const = default;
};

// Split at the first ":", nothing trimmed ("Host: a" gives "Host" and " a"); a line without a
// colon is all key.
TElementHeader SplitHeaderLine(std::string_view line);

// Splits `text` at every CR LF and splits each line, in order, leaving out blank lines, lines
// that begin with "x-veq-" or "x-exhdr-" (ASCII case ignored) and HTTP/2 pseudo-headers
// (a leading ":").
std::vector<TElementHeader> ParseHeaderBlock(std::string_view text);

}  // namespace veq
