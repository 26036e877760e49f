/*
 * Walks one shared text with a single cursor, currentPos_, and returns views into that text. The
 * cursor becomes -1 once the text is used up, after which every read returns none and leaves the
 * line count alone.
 */
#include "engine/storage/line_reader.h"

#include <utility>

namespace veq {

TStringLineReader::TStringLineReader(std::shared_ptr<const std::string> text)
    : text_(std::move(text)) {}

TStringLineReader::TStringLineReader(std::string text)
    : text_(std::make_shared<const std::string>(std::move(text))) {}

std::optional<std::string_view> TStringLineReader::ReadLine() {
  const std::string_view text = *text_;
  if (currentPos_ < 0 || currentPos_ >= static_cast<int>(text.size())) {
    currentPos_ = -1;
    return std::nullopt;
  }
  const auto start = static_cast<std::size_t>(currentPos_);
  // Two vectorised searches: nearly every line ends at an LF with no CR inside.
  std::size_t end = text.find('\n', start);
  // Only the part before the LF is searched. In "a\r\nb" the LF is at 2 and the CR at 1, so the
  // line is "a" and the next one starts at 3.
  const std::size_t cr = text.substr(0, end).find('\r', start);
  if (cr != std::string_view::npos) end = cr;
  std::string_view line;
  if (end == std::string_view::npos) {
    line = text.substr(start);
    currentPos_ = -1;
  } else {
    line = text.substr(start, end - start);
    const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    // After a final line break the cursor equals the text size, so the next read returns none and
    // not an extra empty line.
    currentPos_ = static_cast<int>(end + (crLf ? 2 : 1));
  }
  ++lineNumber_;
  return line;
}

}  // namespace veq
