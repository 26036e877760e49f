#include "foundation/json_writer.h"

#include <nlohmann/json.hpp>

#include "foundation/text_encoding.h"

namespace veq {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnitEscape(std::string& out, char16_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      char32_t cp = 0;
      size_t n = DecodeUtf8(text, i, cp);
      if (n == 0) {
        cp = 0xFFFD;
        n = 1;
      }
      i += n;
      if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendUnitEscape(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
        AppendUnitEscape(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        AppendUnitEscape(out, static_cast<char16_t>(cp));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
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
      case '/':
        out += "\\/";
        break;
      default:
        if (c < 0x20) {
          AppendUnitEscape(out, c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
}

void Write(std::string& out, const nlohmann::ordered_json& value, TJsonLayout layout, int depth) {
  const bool indented = layout == TJsonLayout::Indented;
  auto newline = [&](int level) {
    if (!indented) return;
    out += "\r\n";
    out.append(static_cast<size_t>(level), ' ');
  };
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        out.push_back('"');
        AppendEscaped(out, key);
        out += indented ? "\": " : "\":";
        Write(out, member, layout, depth + 1);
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
        Write(out, item, layout, depth + 1);
      }
      newline(depth);
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::string:
      out.push_back('"');
      AppendEscaped(out, value.get_ref<const std::string&>());
      out.push_back('"');
      return;
    default:
      // Numbers, Booleans and null: the library's shortest round-trip form.
      out += value.dump();
  }
}

}  // namespace

std::string EscapeJsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendEscaped(out, text);
  return out;
}

std::string WriteJson(const nlohmann::ordered_json& value, TJsonLayout layout) {
  std::string out;
  Write(out, value, layout, 0);
  return out;
}

}  // namespace veq
