/*
 * Checks that reading and writing JSON share one nesting limit, kMaxJsonDepth. Text at the limit
 * must read and write back unchanged, while text one level deeper is refused by ReadJson, and a
 * value built that deep in memory is refused by WriteJson.
 */
#include "foundation/text/json_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/text/json_writer.h"

namespace veq {
namespace {

// Two levels give "[[]]": the innermost array is empty but still counts as a level.
std::string NestedArrays(size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JsonReaderTest, NestingIsBoundedWhileReading) {
  const struct {
    std::string text;
    bool accepted;
  } rows[] = {
      {NestedArrays(kMaxJsonDepth), true},
      {"{\"a\":" + NestedArrays(kMaxJsonDepth - 1) + "}", true},
      {NestedArrays(kMaxJsonDepth + 1), false},
      {"{\"a\":" + NestedArrays(kMaxJsonDepth) + "}", false},
      // A deep member followed by another one is copied by the order-keeping type.
      {"{\"a\":" + NestedArrays(1000000) + ",\"b\":1}", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.size());
    if (row.accepted) {
      const auto value = ReadJson<nlohmann::ordered_json>(row.text);
      // The two checks together pin the depth to exactly kMaxJsonDepth. An object counts as a
      // level too, so its row nests one array fewer.
      EXPECT_FALSE(JsonDeeperThan(value, kMaxJsonDepth));
      EXPECT_TRUE(JsonDeeperThan(value, kMaxJsonDepth - 1));
      EXPECT_EQ(WriteJson(value), row.text);
    } else {
      EXPECT_THROW(ReadJson<nlohmann::ordered_json>(row.text), JsonTooDeepException);
      EXPECT_THROW(ReadJson<nlohmann::json>(row.text), JsonTooDeepException);
      // Passing false turns the exception into a discarded value, for excess depth as for broken
      // text.
      EXPECT_TRUE(ReadJson<nlohmann::ordered_json>(row.text, false).is_discarded());
    }
  }
  EXPECT_TRUE(ReadJson<nlohmann::json>("[1,", false).is_discarded());
  EXPECT_THROW(ReadJson<nlohmann::json>("[1,"), nlohmann::json::parse_error);
  // A limit of 1 admits only the outer array, so the inner one is too deep.
  EXPECT_THROW(ReadJson<nlohmann::json>("[[1]]", true, 1), JsonTooDeepException);
}

TEST(JsonReaderTest, WriterRefusesWhatNoReaderAccepts) {
  nlohmann::ordered_json deep = nlohmann::ordered_json::array();
  // Starting from one empty array, the loop wraps it kMaxJsonDepth times, which ends one level
  // over the limit.
  for (size_t i = 0; i < kMaxJsonDepth; ++i) {
    deep = nlohmann::ordered_json::array({std::move(deep)});
  }
  EXPECT_TRUE(JsonDeeperThan(deep, kMaxJsonDepth));
  EXPECT_THROW(WriteJson(deep, TJsonLayout::Indented), JsonTooDeepException);
}

}  // namespace
}  // namespace veq
