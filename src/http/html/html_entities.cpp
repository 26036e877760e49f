#include "http/html/html_entities.h"

#include <array>
#include <cstdint>
#include <utility>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"

namespace veq {

namespace {

constexpr std::array<std::pair<std::string_view, char32_t>, 6> kNamed = {{
    {"amp", U'&'},
    {"lt", U'<'},
    {"gt", U'>'},
    {"quot", U'"'},
    {"apos", U'\''},
    {"nbsp", U'\u00A0'},
}};

bool IsScalarValue(std::uint32_t cp) {
  return cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// The character of the reference between "&" and ";"; 0 when it is not one we decode.
char32_t ReferenceValue(std::string_view name) {
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return 0;
    std::uint32_t cp = 0;
    for (const char c : digits) {
      const int value = HexDigitValue(c);
      if (value < 0 || (!hex && value > 9)) return 0;
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
    }
    return IsScalarValue(cp) ? static_cast<char32_t>(cp) : 0;
  }
  for (const auto& [entity, value] : kNamed) {
    if (name == entity) return value;
  }
  return 0;
}

}  // namespace

std::string HtmlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    const std::size_t semicolon = text.find(';', amp + 1);
    const char32_t value = semicolon == std::string_view::npos
                               ? 0
                               : ReferenceValue(text.substr(amp + 1, semicolon - amp - 1));
    if (value == 0) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    AppendUtf8(out, value);
    i = semicolon + 1;
  }
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

std::string HtmlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace veq
