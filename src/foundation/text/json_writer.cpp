/*
 * WriteJson starts an empty string and hands it to Write, which appends the value to it
 * recursively, one call per nested value. Objects go through Members, which settles the order of
 * their keys, and both keys and string values go through AppendJsonString. That routine walks the
 * text once, decoding bytes from 0x80 as UTF-8 and handling ASCII in a switch. EscapeJsonString
 * offers the same escaping for a single string.
 */
#include "foundation/text/json_writer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/text/json_reader.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

void AppendUnitEscape(std::string& out, char32_t unit, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(unit >> shift) & 0xF]);
}

void AppendCodePointEscape(std::string& out, char32_t cp, bool upperCase) {
  if (cp >= 0x10000) {
    // Code points above U+FFFF need a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D
    // give D83D and whose lower ten bits 0x200 give DE00.
    cp -= 0x10000;
    AppendUnitEscape(out, 0xD800 + (cp >> 10), upperCase);
    AppendUnitEscape(out, 0xDC00 + (cp & 0x3FF), upperCase);
  } else {
    AppendUnitEscape(out, cp, upperCase);
  }
}

using TMember = std::pair<const std::string*, const nlohmann::ordered_json*>;

// The pairs point into `object`, so they are valid only while it lives unchanged.
std::vector<TMember> Members(const nlohmann::ordered_json& object, TJsonKeyOrder order) {
  std::vector<TMember> members;
  members.reserve(object.size());
  for (const auto& [key, member] : object.items()) members.emplace_back(&key, &member);
  if (order == TJsonKeyOrder::Hash) {
    // Each key is hashed once up front instead of at every comparison of the sort.
    std::vector<std::pair<std::uint32_t, TMember>> keyed;
    keyed.reserve(members.size());
    for (const TMember& m : members) keyed.emplace_back(JsonKeyHash(*m.first), m);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) members[i] = keyed[i].second;
  }
  return members;
}

void Write(std::string& out, const nlohmann::ordered_json& value, TJsonLayout layout,
           TJsonKeyOrder order, int depth) {
  const bool indented = layout == TJsonLayout::Indented;
  auto newline = [&](int level) {
    if (!indented) return;
    out += "\r\n";
    out.append(static_cast<size_t>(level), ' ');
  };
  // As deep as the readers allow, and no deeper: the recursion stays well inside the stack.
  if (value.is_structured() && static_cast<size_t>(depth) >= kMaxJsonDepth) {
    // This runs before the shortcuts for empty containers, so an empty object at this depth raises
    // too, while a scalar there is still written.
    throw JsonTooDeepException(kMaxJsonDepth);
  }
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      // An empty object stays "{}" in the indented layout as well, with no line break between the
      // braces.
      if (value.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : Members(value, order)) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        out.push_back('"');
        AppendJsonString(out, *key);
        out += indented ? "\": " : "\":";
        Write(out, *member, layout, order, depth + 1);
      }
      newline(depth);
      out.push_back('}');
      return;
    }
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        Write(out, item, layout, order, depth + 1);
      }
      newline(depth);
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::string:
      out.push_back('"');
      AppendJsonString(out, value.get_ref<const std::string&>());
      out.push_back('"');
      return;
    // A NaN or infinite number comes out as null, as JSON has no form for it.
    default:
      // Numbers, Booleans and null: the library's shortest round-trip form.
      out += value.dump();
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, const TJsonStringStyle& style) {
  const bool upper = style.UpperCaseHex;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      char32_t cp = 0;
      size_t n = DecodeUtf8(text, i, cp);
      // A second byte from A0 to BF after ED marks the surrogate range. ED A0 80 gives 0xD000 |
      // 0x20 << 6 | 0, which is D800. The length test keeps both reads inside the text.
      if (n == 0 && style.EscapeNonAscii && c == 0xED && i + 2 < text.size() &&
          (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0 &&
          (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
        // The three-byte form of a lone surrogate (read from a "\ud800" escape) goes back out
        // as that escape.
        AppendUnitEscape(out, 0xD000 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F), upper);
        i += 3;
        continue;
      }
      if (n == 0) {
        if (!style.ReplaceInvalidUtf8) {
          out.push_back(static_cast<char>(c));
          ++i;
          continue;
        }
        // Only one byte is consumed, so decoding resumes at the very next one and a valid
        // character after the bad byte is kept.
        cp = 0xFFFD;
        n = 1;
      }
      if (style.EscapeNonAscii || (style.EscapeScriptBreakers && (cp == 0x2028 || cp == 0x2029))) {
        AppendCodePointEscape(out, cp, upper);
      } else if (n == 1 && cp == 0xFFFD) {
        // Only a replaced byte gets here: a real U+FFFD takes three bytes in UTF-8 and is copied
        // by the branch below.
        AppendUtf8(out, cp);
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
      case '\f':
        if (style.ShortBackspaceFormFeed) {
          out += c == '\b' ? "\\b" : "\\f";
        } else {
          AppendUnitEscape(out, c, upper);
        }
        break;
      case '/':
        out += style.EscapeSlash ? "\\/" : "/";
        break;
      case '<':
        // An escaped "<" keeps a "</script>" in the text from ending the script element around it.
        if (style.EscapeScriptBreakers) {
          AppendUnitEscape(out, c, upper);
        } else {
          out.push_back('<');
        }
        break;
      default:
        if (c < 0x20) {
          AppendUnitEscape(out, c, upper);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
}

std::string EscapeJsonString(std::string_view text, const TJsonStringStyle& style) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendJsonString(out, text, style);
  return out;
}

std::uint32_t JsonKeyHash(std::string_view key) {
  std::uint32_t h = 0;
  // The arithmetic is unsigned, so it wraps instead of overflowing. The key "a" gives 0 + 97 -
  // 1640562687, which wraps to 2654404706.
  for (const char16_t unit : Utf8ToUtf16(key)) h = h * 129u + unit - 1640562687u;
  return h;
}

std::string WriteJson(const nlohmann::ordered_json& value, TJsonLayout layout,
                      TJsonKeyOrder order) {
  std::string out;
  Write(out, value, layout, order, 0);
  return out;
}

}  // namespace veq
