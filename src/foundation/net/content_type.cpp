#include "foundation/net/content_type.h"

#include <algorithm>
#include <optional>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

struct TMimeType {
  std::string Essence;  // "type/subtype", lower case
  std::optional<std::string> Charset;
};

bool IsHttpWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsTabOrSpace(char c) { return c == '\t' || c == ' '; }

bool IsToken(std::string_view text) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [kMarks](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

// Tab, the printable ASCII characters and every byte from 0x80: what a parameter value may hold.
bool IsQuotedStringText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
}

std::string_view TrimHttpWhitespace(std::string_view text) {
  while (!text.empty() && IsHttpWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsHttpWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Reads the quoted string that opens at `position` (a '"') up to its closing quote or the end of
// the text, and leaves `position` after it; `value`, when given, takes its text, escapes undone.
void ReadQuotedString(std::string_view text, std::size_t& position, std::string* value) {
  for (++position; position < text.size();) {
    const char c = text[position++];
    if (c == '"') return;
    if (c == '\\') {
      // A "\" at the very end stands for itself.
      if (position == text.size()) {
        if (value) value->push_back('\\');
        return;
      }
      if (value) value->push_back(text[position]);
      ++position;
      continue;
    }
    if (value) value->push_back(c);
  }
}

std::optional<TMimeType> ParseMimeType(std::string_view input) {
  input = TrimHttpWhitespace(input);
  const std::size_t slash = input.find('/');
  if (slash == std::string_view::npos || !IsToken(input.substr(0, slash))) return std::nullopt;
  std::size_t position = std::min(input.find(';', slash + 1), input.size());
  std::string_view subtype = input.substr(slash + 1, position - slash - 1);
  while (!subtype.empty() && IsHttpWhitespace(subtype.back())) subtype.remove_suffix(1);
  if (!IsToken(subtype)) return std::nullopt;
  TMimeType mime{AsciiLowerCase(input.substr(0, slash)) + '/' + AsciiLowerCase(subtype), {}};

  // `position` stands on a ';' or at the end.
  while (position < input.size()) {
    ++position;
    while (position < input.size() && IsHttpWhitespace(input[position])) ++position;
    const std::size_t nameEnd = std::min(input.find_first_of(";=", position), input.size());
    const std::string_view name = input.substr(position, nameEnd - position);
    position = nameEnd;
    if (position < input.size() && input[position] == ';') continue;
    if (position < input.size()) ++position;  // the '='
    if (position >= input.size()) break;
    std::string value;
    if (input[position] == '"') {
      ReadQuotedString(input, position, &value);
      position = std::min(input.find(';', position), input.size());
    } else {
      const std::size_t valueEnd = std::min(input.find(';', position), input.size());
      std::string_view unquoted = input.substr(position, valueEnd - position);
      while (!unquoted.empty() && IsHttpWhitespace(unquoted.back())) unquoted.remove_suffix(1);
      position = valueEnd;
      if (unquoted.empty()) continue;
      value = unquoted;
    }
    if (!mime.Charset && EqualsIgnoreAsciiCase(name, "charset") && IsQuotedStringText(value)) {
      mime.Charset = std::move(value);
    }
  }
  return mime;
}

}  // namespace

std::string ContentTypeCharset(std::string_view headerValue) {
  std::optional<TMimeType> last;
  std::string essence;
  std::optional<std::string> charset;
  for (std::size_t position = 0; position <= headerValue.size();) {
    // One value: up to the next comma outside a quoted string.
    const std::size_t start = position;
    while (position < headerValue.size() && headerValue[position] != ',') {
      if (headerValue[position] == '"') {
        ReadQuotedString(headerValue, position, nullptr);
      } else {
        ++position;
      }
    }
    std::string_view value = headerValue.substr(start, position - start);
    while (!value.empty() && IsTabOrSpace(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsTabOrSpace(value.back())) value.remove_suffix(1);
    ++position;  // past the comma, or past the end to stop

    std::optional<TMimeType> mime = ParseMimeType(value);
    if (!mime || mime->Essence == "*/*") continue;
    if (mime->Essence != essence) {
      essence = mime->Essence;
      charset = mime->Charset;
    } else if (!mime->Charset) {
      mime->Charset = charset;
    }
    last = std::move(mime);
  }
  if (!last || !last->Charset) return {};
  // A parameter holds no control character but tab, so this strips what a label read strips.
  return std::string(TStringUtils::Trim(*last->Charset));
}

}  // namespace veq
