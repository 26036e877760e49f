/*
 * Pins the exact text the JSON writer produces: string escapes in several styles, compact and
 * indented layouts, and member order. Callers choose these through a style, a TJsonLayout and a
 * TJsonKeyOrder. The expected strings are compared byte for byte, so a change in escaping or
 * spacing fails here.
 */
#include "foundation/text/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veq {
namespace {

TEST(JsonWriterTest, StringEscapes) {
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"controls", "\b\t\n\f\r\x01\x1f", "\\b\\t\\n\\f\\r\\u0001\\u001f"},
      {"quote backslash slash", "\"\\/", "\\\"\\\\\\/"},
      {"printable ascii", " az~\x7f", " az~\x7f"},
      {"latin-1", "é", "\\u00e9"},
      {"bmp", "€", "\\u20ac"},
      {"astral", "😀", "\\ud83d\\ude00"},
      {"invalid utf-8",
       "a\xff"
       "b",
       "a\\ufffdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeJsonString(c.text), c.expected);
  }
}

TEST(JsonWriterTest, StylesOfTheOtherWriters) {
  // One text holds a slash, "<", control characters, a non-ASCII letter, U+2028 and a stray 0xff
  // byte, so each style shows its choice on the same input. The stray byte becomes U+FFFD, either
  // escaped or as its three UTF-8 bytes, unless ReplaceInvalidUtf8 is off.
  const std::string text = "a/<\b\x01é\xe2\x80\xa8\xff";
  const struct {
    const char* name;
    TJsonStringStyle style;
    std::string expected;
  } cases[] = {
      {"system", kSystemJsonStyle, "a\\/<\\b\\u0001\\u00e9\\u2028\\ufffd"},
      {"plain", {}, "a/<\\b\\u0001é\xe2\x80\xa8\xef\xbf\xbd"},
      {"upper-case, long forms",
       {.UpperCaseHex = true, .ShortBackspaceFormFeed = false},
       "a/<\\u0008\\u0001é\xe2\x80\xa8\xef\xbf\xbd"},
      {"page script",
       {.EscapeScriptBreakers = true, .ReplaceInvalidUtf8 = false},
       "a/\\u003c\\b\\u0001é\\u2028\xff"},
      {"non-ASCII upper-case",
       {.EscapeNonAscii = true, .UpperCaseHex = true},
       "a/<\\b\\u0001\\u00E9\\u2028\\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeJsonString(text, c.style), c.expected);
  }
}

TEST(JsonWriterTest, CompactKeepsMemberOrder) {
  nlohmann::ordered_json value;
  value["z"] = 1;
  // The last number does not fit in 32 bits and must still be written in full.
  value["a"] = nlohmann::ordered_json::array({true, nullptr, 1.5, -5000000000LL});
  value["m"] = nlohmann::ordered_json::object();
  value["s"] = "a/b";
  EXPECT_EQ(WriteJson(value), R"({"z":1,"a":[true,null,1.5,-5000000000],"m":{},"s":"a\/b"})");
}

TEST(JsonWriterTest, IndentedWithCrLfAndOneSpacePerLevel) {
  nlohmann::ordered_json value;
  value["App"]["ExcludedIPRanges"] = "10.0.0.0/8é";
  value["App"]["List"] = {1, 2};
  value["Empty"] = nlohmann::ordered_json::object();
  // Empty objects stay "{}" on one line, and no line break follows the last brace.
  EXPECT_EQ(WriteJson(value, TJsonLayout::Indented),
            "{\r\n \"App\": {\r\n  \"ExcludedIPRanges\": \"10.0.0.0\\/8\\u00e9\",\r\n"
            "  \"List\": [\r\n   1,\r\n   2\r\n  ]\r\n },\r\n \"Empty\": {}\r\n}");
}

TEST(JsonWriterTest, KeyHashOverUtf16Units) {
  const struct {
    const char* key;
    std::uint32_t hash;
  } rows[] = {{"", 0u},
              {"a", 2654404706u},
              {"command", 1130652006u},
              {"settings", 240966649u},
              {"\u00e9", 2654404842u}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    // The key is hashed by UTF-16 unit, so "é" counts as the single unit 0xE9 and not as two UTF-8
    // bytes. Its hash is 136 above that of "a", just as 0xE9 is 136 above 0x61.
    EXPECT_EQ(JsonKeyHash(row.key), row.hash);
  }
}

TEST(JsonWriterTest, HashOrderSortsEveryObjectByDescendingHash) {
  nlohmann::ordered_json value;
  value["settings"]["category"] = 1;
  value["settings"]["enabled"] = true;
  value["settings"]["visible"] = true;
  value["command"] = "SetFilterState";
  value["list"] = nlohmann::ordered_json::array({{{"b", 2}, {"a", 1}}});
  // "command" comes before "settings" because 1130652006 is larger than 240966649. The members of
  // "settings" come out in the reverse of their insertion order, so nested objects are sorted too.
  EXPECT_EQ(WriteJson(value, TJsonLayout::Compact, TJsonKeyOrder::Hash),
            R"({"command":"SetFilterState","list":[{"b":2,"a":1}],)"
            R"("settings":{"visible":true,"enabled":true,"category":1}})");
}

}  // namespace
}  // namespace veq
