#include "http/utils/encoding_utils.h"

#include <charconv>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "foundation/text/thread_regex.h"

namespace veq {
namespace {

std::string WithoutQuotes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '"' && c != '\'') out.push_back(c);
  }
  return out;
}

bool LooksLikeCharset(std::string_view part) {
  const std::string lower = AsciiLowerCase(part);
  return lower == "utf-8" || lower == "utf8" || lower == "ascii" || lower.starts_with("iso-") ||
         lower.starts_with("windows-") || (lower.starts_with("cp") && lower.size() > 2);
}

const TThreadRegex& CodePagePattern() {
  static const TThreadRegex pattern =
      TThreadRegex::Compile("cp([-_ ]*)?([0-9]+)", TRegexOption::IgnoreCase);
  return pattern;
}

// The code page a "cp<number>" name gives; 0 for none, and for a number out of range.
int CodePageOf(std::string_view name) {
  const TRegexMatch match = CodePagePattern().Match(name);
  if (!match.Success || match.Groups.size() < 3 || !match.Groups[2].Success) return 0;
  const std::string& digits = match.Groups[2].Value;
  int codePage = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), codePage);
  return error == std::errc() && end == digits.data() + digits.size() ? codePage : 0;
}

}  // namespace

TEncodingUtils::TEncodingUtils(std::string_view encodingName, const TEncoding& defaultEncoding)
    : encoding_([&] {
        bool isCreated = false;
        return GetEncoding(encodingName, defaultEncoding, isCreated);
      }()) {}

std::string TEncodingUtils::GetCharsetFromContentType(std::string_view contentType) {
  if (TStringUtils::Trim(contentType).empty()) return {};
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = contentType.find(';', start);
    parts.push_back(TStringUtils::Trim(contentType.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (const std::string_view part : parts) {
    if (!StartsWithIgnoreAsciiCase(part, "charset=")) continue;
    std::string_view value = part.substr(8);
    value = value.substr(0, value.find_first_of(",;"));
    return std::string(TStringUtils::Trim(WithoutQuotes(value)));
  }
  for (const std::string_view part : parts) {
    if (LooksLikeCharset(part)) return std::string(TStringUtils::Trim(WithoutQuotes(part)));
  }
  return {};
}

TEncoding TEncodingUtils::GetEncoding(std::string_view encodingName,
                                      const TEncoding& defaultEncoding, bool& isCreated) {
  isCreated = false;
  if (encodingName.empty()) return defaultEncoding;
  std::optional<TEncoding> encoding = TEncoding::FromCharset(encodingName);
  if (!encoding) encoding = TEncoding::FromCodePage(CodePageOf(encodingName));
  if (!encoding) return defaultEncoding;
  isCreated = true;
  return *encoding;
}

TEncoding TEncodingUtils::GetEncodingContentType(std::string_view contentType,
                                                 const TEncoding& defaultEncoding,
                                                 bool& isCreated) {
  return GetEncoding(GetCharsetFromContentType(contentType), defaultEncoding, isCreated);
}

bool TEncodingUtils::IsSingleByteSupported(const TEncoding& encoding) {
  const std::optional<std::string> bytes = encoding.Encode("<a");
  return bytes && *bytes == "<a";
}

}  // namespace veq
