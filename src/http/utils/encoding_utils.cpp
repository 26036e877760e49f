/*
 * Finds the charset that a Content-Type, a meta content value or the first bytes of a page
 * declare, and resolves such a name to an encoding. The page scan walks the markup tag by tag with
 * NextPrescanAttribute and passes each declared label through GetEncoding, so that a name which
 * cannot be decoded counts as none. GetEncoding tries the name itself first and a code page number
 * second, then falls back to the caller's default. Apart from one regular expression compiled on
 * first use, the functions share no state.
 */
#include "http/utils/encoding_utils.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "foundation/net/content_type.h"
#include "foundation/text/text_case.h"
#include "foundation/text/thread_regex.h"
#include "http/html/utf16_page.h"

namespace veq {
namespace {

// The vertical tab is not in this set, and the locale plays no part, unlike with isspace.
bool IsAsciiWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A label as an encoding lookup reads it: without the ASCII whitespace around it.
std::string Label(std::string_view text) {
  while (!text.empty() && IsAsciiWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiWhitespace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// An ASCII letter: what a tag's name begins with.
bool StartsTagName(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One attribute of a tag as the prescan reads it: name and value in ASCII lower case.
struct TPrescanAttribute {
  std::string Name;
  std::string Value;
};

// The next attribute from `position` on, left after it. False at the tag's ">" (where `position`
// stays) and when the bytes end first (`position` at their end).
bool NextPrescanAttribute(std::string_view head, std::size_t& position,
                          TPrescanAttribute& attribute) {
  // The caller passes the same object for every attribute, so the last one's name and value must
  // go first.
  attribute = {};
  while (position < head.size() && (IsAsciiWhitespace(head[position]) || head[position] == '/')) {
    ++position;
  }
  if (position >= head.size() || head[position] == '>') return false;
  for (;; ++position) {
    if (position >= head.size()) return false;
    const char c = head[position];
    // An "=" with no name before it falls through and becomes part of the name: "=x" followed by a
    // blank is an attribute called "=x" without a value.
    if (c == '=' && !attribute.Name.empty()) break;
    // The "/" or ">" is left unread: the next call skips the first and ends the tag at the second.
    if (c == '/' || c == '>') return true;
    if (IsAsciiWhitespace(c)) {
      while (position < head.size() && IsAsciiWhitespace(head[position])) ++position;
      if (position >= head.size()) return false;
      // Blanks after a name may still lead to its "=". Any other character belongs to the next
      // attribute, so this one ends with an empty value and `position` is already at the next.
      if (head[position] != '=') return true;
      break;
    }
    attribute.Name.push_back(AsciiLower(c));
  }
  ++position;  // the '='
  while (position < head.size() && IsAsciiWhitespace(head[position])) ++position;
  if (position >= head.size()) return false;
  const char first = head[position];
  // "charset=>" has an empty value. The ">" stays for the next call, which reports the end of the
  // tag.
  if (first == '>') return true;
  if (first == '"' || first == '\'') {
    for (++position; position < head.size(); ++position) {
      if (head[position] == first) {
        ++position;
        return true;
      }
      // Inside quotes a ">" is plain text, so content="a>b" does not end the tag.
      attribute.Value.push_back(AsciiLower(head[position]));
    }
    return false;
  }
  for (; position < head.size(); ++position) {
    const char c = head[position];
    // Only a blank or ">" ends an unquoted value; a "/" belongs to it, as in content=text/html.
    if (IsAsciiWhitespace(c) || c == '>') return true;
    attribute.Value.push_back(AsciiLower(c));
  }
  return false;
}

const TThreadRegex& CodePagePattern() {
  static const TThreadRegex pattern =
      TThreadRegex::Compile("cp([-_ ]*)?([0-9]+)", TRegexOption::IgnoreCase);
  return pattern;
}

// The code page a "cp<number>" name gives; 0 for none, and for a number out of range.
int CodePageOf(std::string_view name) {
  const TRegexMatch match = CodePagePattern().Match(name);
  // Group 2 holds the digits, after the optional separators: "cp-1251" gives "1251". A number too
  // large for int fails in from_chars and also gives 0, which FromCodePage refuses.
  if (!match.Success || match.Groups.size() < 3 || !match.Groups[2].Success) return 0;
  const std::string& digits = match.Groups[2].Value;
  int codePage = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), codePage);
  return error == std::errc() && end == digits.data() + digits.size() ? codePage : 0;
}

}  // namespace

TEncodingUtils::TEncodingUtils(std::string_view encodingName, const TEncoding& defaultEncoding)
    : encoding_([&] {
        // GetEncoding needs somewhere to put its flag, but the object does not keep it: afterwards
        // nothing tells a resolved name from the default.
        bool isCreated = false;
        return GetEncoding(encodingName, defaultEncoding, isCreated);
      }()) {}

std::string TEncodingUtils::GetCharsetFromContentType(std::string_view contentType) {
  return ContentTypeCharset(contentType);
}

std::string TEncodingUtils::GetCharsetFromMetaContent(std::string_view content) {
  constexpr std::string_view kCharset = "charset";
  // In "text/html; charset=utf-8" the word is found at 11, the "=" at 18, and the value runs from
  // 19 to the end.
  for (std::size_t position = 0; position < content.size(); ++position) {
    if (!StartsWithIgnoreAsciiCase(content.substr(position), kCharset)) continue;
    std::size_t next = position + kCharset.size();
    while (next < content.size() && IsAsciiWhitespace(content[next])) ++next;
    // "charset" without "=": the search goes on from where the blanks after it end.
    if (next >= content.size() || content[next] != '=') {
      // One less than `next`, because the loop adds one. In "charsetcharset=x" the first hit
      // leaves `next` at 7, so the search resumes exactly at the second word.
      position = next - 1;
      continue;
    }
    ++next;
    while (next < content.size() && IsAsciiWhitespace(content[next])) ++next;
    if (next >= content.size()) return {};
    const char first = content[next];
    if (first == '"' || first == '\'') {
      // An unmatched quote names nothing.
      const std::size_t close = content.find(first, next + 1);
      if (close == std::string_view::npos) return {};
      return Label(content.substr(next + 1, close - next - 1));
    }
    const std::size_t end = content.find_first_of("\t\n\f\r ;", next);
    return Label(content.substr(next, end == std::string_view::npos ? end : end - next));
  }
  return {};
}

std::string TEncodingUtils::GetCharsetFromMetaTags(std::string_view head) {
  // A label a browser knows and this system can decode; a browser reads a page that declares
  // UTF-16 in its own ASCII bytes as UTF-8, and "x-user-defined" as windows-1252.
  const auto known = [](std::string label) -> std::string {
    // Labels arrive in lower case from NextPrescanAttribute, so a plain comparison is enough. The
    // two replacements come before the lookup and are returned without asking GetEncoding.
    if (label == "x-user-defined") return "windows-1252";
    if (TUtf16Page::IsUtf16Label(label)) return "utf-8";
    bool isCreated = false;
    GetEncoding(label, TEncoding::Utf8(), isCreated);
    return isCreated ? label : std::string();
  };
  TPrescanAttribute attribute;
  // Each branch leaves `position` on the ">" that closes its markup, and the loop's increment
  // steps past it. A branch that runs out of bytes must return, since `position` may then be npos.
  for (std::size_t position = 0; position < head.size(); ++position) {
    const std::string_view rest = head.substr(position);
    if (rest.starts_with("<!--")) {
      // Its own two dashes may end it: "<!-->".
      position = head.find("-->", position + 2);
      if (position == std::string_view::npos) return {};
      position += 2;
    } else if (StartsWithIgnoreAsciiCase(rest, "<meta") && rest.size() > 5 &&
               (IsAsciiWhitespace(rest[5]) || rest[5] == '/')) {
      position += 5;
      std::vector<std::string> seen;
      bool gotPragma = false;
      std::optional<bool> needPragma;
      std::string charset;  // empty: none, or one no one knows
      while (NextPrescanAttribute(head, position, attribute)) {
        // The first of several attributes with one name wins; later ones are read past but
        // ignored.
        if (std::find(seen.begin(), seen.end(), attribute.Name) != seen.end()) continue;
        seen.push_back(attribute.Name);
        if (attribute.Name == "http-equiv") {
          gotPragma = gotPragma || attribute.Value == "content-type";
        } else if (attribute.Name == "content") {
          if (needPragma) continue;  // a charset came first
          if (std::string named = known(GetCharsetFromMetaContent(attribute.Value));
              !named.empty()) {
            charset = std::move(named);
            needPragma = true;
          }
        } else if (attribute.Name == "charset") {
          // This replaces a charset taken earlier from `content`, even when the label is unknown
          // and leaves `charset` empty.
          charset = known(Label(attribute.Value));
          needPragma = false;
        }
      }
      if (position >= head.size()) return {};
      // Judged only after the whole tag, so http-equiv may stand before or after `content`. A tag
      // that fails here does not end the search; a later meta can still declare the charset.
      if (needPragma && (gotPragma || !*needPragma) && !charset.empty()) return charset;
    } else if (rest.size() > 1 && rest[0] == '<' &&
               (StartsTagName(rest[1]) ||
                (rest[1] == '/' && rest.size() > 2 && StartsTagName(rest[2])))) {
      position = head.find_first_of("\t\n\f\r >", position);
      if (position == std::string_view::npos) return {};
      // The attributes are read only to find the real end of the tag: in <a title="<meta
      // charset=x>"> the quoted text must not pass for a meta tag.
      while (NextPrescanAttribute(head, position, attribute)) {
      }
      if (position >= head.size()) return {};
    } else if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
      position = head.find('>', position + 2);
      if (position == std::string_view::npos) return {};
    }
  }
  return {};
}

TEncoding TEncodingUtils::GetEncoding(std::string_view encodingName,
                                      const TEncoding& defaultEncoding, bool& isCreated) {
  // Cleared first, so that each early return below reports the default as not found. This is how a
  // caller tells "utf-8" named by the text from a UTF-8 default.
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
  // UTF-16, for one, writes a zero byte beside each of these letters and so fails the comparison.
  const std::optional<std::string> bytes = encoding.Encode("<a");
  return bytes && *bytes == "<a";
}

}  // namespace veq
