#include "foundation/text/header_lines.h"

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"

namespace veq {

TElementHeader SplitHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return TElementHeader::Create(line, {});
  return TElementHeader::Create(line.substr(0, colon), line.substr(colon + 1));
}

std::vector<TElementHeader> ParseHeaderBlock(std::string_view text) {
  std::vector<TElementHeader> headers;
  std::size_t start = 0;
  for (bool last = false; !last;) {
    std::size_t end = text.find("\r\n", start);
    last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 2;
    if (TStringUtils::Trim(line).empty() || line.front() == ':' ||
        StartsWithIgnoreAsciiCase(line, "x-veq-") || StartsWithIgnoreAsciiCase(line, "x-exhdr-")) {
      continue;
    }
    headers.push_back(SplitHeaderLine(line));
  }
  return headers;
}

}  // namespace veq
