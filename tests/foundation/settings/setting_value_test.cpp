/*
 * Pins down how setting values compare and convert. Comparison is lenient and follows the declared
 * data type, so values held in different C++ types can be equal. The typed reads are strict and
 * raise when the held type does not fit. Setting records build on both: they carry a data type
 * beside the value, and that type decides whether a date-time can be read.
 */
#include "foundation/settings/setting_value.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

using enum TSettingDataType;

TEST(SettingValueTest, EqualityRules) {
  const struct {
    const char* name;
    TSettingVariant oldValue, newValue;
    // Selects the comparison rule. An integer 5 equals the text "5" under sdtInteger, and text
    // that is no number counts as 0, so 0 equals "x".
    TSettingDataType type;
    bool equal;
  } cases[] = {
      {"both empty", {}, {}, sdtString, true},
      {"one empty", {}, std::string(), sdtString, false},
      {"int widths", std::int32_t{5}, std::int64_t{5}, sdtInteger, true},
      {"int and text", std::int64_t{5}, std::string("5"), sdtInteger, true},
      {"int and junk text", std::int64_t{0}, std::string("x"), sdtInteger, true},
      {"different ints", std::int64_t{5}, std::int64_t{6}, sdtInteger, false},
      {"booleans", true, false, sdtBoolean, false},
      {"boolean and text ignore case", true, std::string("TRUE"), sdtBoolean, true},
      {"floats within tolerance", 0.1 + 0.2, 0.3, sdtFloat, true},
      {"float and int", 2.0, std::int64_t{2}, sdtFloat, true},
      {"floats apart", 1.0, 1.0001, sdtFloat, false},
      {"float and text", 1.5, std::string("1.5"), sdtFloat, true},
      {"date-times", TDateTime{45000.5}, 45000.5, sdtDateTime, true},
      {"strings are case-sensitive", std::string("a"), std::string("A"), sdtString, false},
      {"json as text", std::string("{\"a\":1}"), std::string("{\"a\":1}"), sdtJson, true},
  };
  // 0.1 + 0.2 differs from 0.3 by less than 1e-16 and passes as equal, while 1.0 and 1.0001 do
  // not. An empty value is not the same as an empty string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SettingValuesEqual(c.oldValue, c.newValue, c.type), c.equal);
  }
}

TEST(SettingValueTest, TypedReadsConvertOrRaise) {
  // No range error is raised: 5000000000 - 4294967296 = 705032704.
  EXPECT_EQ(VariantAsInteger(std::int64_t{5000000000}), 705032704);  // low 32 bits
  EXPECT_EQ(VariantAsInt64(std::int32_t{-7}), -7);
  EXPECT_DOUBLE_EQ(VariantAsFloat(std::int64_t{3}), 3.0);
  EXPECT_DOUBLE_EQ(VariantAsDateTime(2.5).Days, 2.5);
  EXPECT_DOUBLE_EQ(VariantAsFloat(TDateTime{2.5}), 2.5);
  EXPECT_EQ(VariantAsString(std::string("x")), "x");
  EXPECT_EQ(VariantAsString({}), "");
  EXPECT_FALSE(VariantAsBoolean({}));

  // Reads neither parse text nor format or round numbers, so even "true" is no boolean here.
  EXPECT_THROW(VariantAsInteger(true), InvalidCastException);
  EXPECT_THROW(VariantAsString(std::int64_t{1}), InvalidCastException);
  EXPECT_THROW(VariantAsBoolean(std::string("true")), InvalidCastException);
  EXPECT_THROW(VariantAsInt64(1.5), InvalidCastException);
  EXPECT_THROW(VariantAsDateTime(std::string("2020")), InvalidCastException);
}

TEST(SettingValueTest, CreateAndDateTimeAccess) {
  // Taken before the record is made, so its time stamp can be equal or later but not earlier.
  const auto before = std::chrono::system_clock::now();
  const TSettingValue setting =
      TSettingValue::Create("App", "When", TDateTime{10.25}, sdtDateTime, false);
  EXPECT_GE(setting.LastSyncTime, before);
  EXPECT_DOUBLE_EQ(setting.AsDateTime().Days, 10.25);
  const TSettingValue number = TSettingValue::Create("App", "N", 10.25, sdtFloat, true);
  EXPECT_DOUBLE_EQ(number.AsDateTime().Days, 0);  // only a date-time setting reads as one
  EXPECT_TRUE(number.HighFrequency);
}

}  // namespace
}  // namespace veq
