#pragma once
// One setting of the settings store: category, name, data type and a tagged value, with the
// conversions the typed reads allow and the equality rules that decide whether a write changes
// anything.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/exceptions.h"

namespace veq {

// The ordinal is the "type" number of the JSON forms.
enum class TSettingDataType {
  sdtString = 0,
  sdtInteger = 1,
  sdtBoolean = 2,
  sdtFloat = 3,
  sdtDateTime = 4,
  sdtJson = 5
};

// A date-time as days since 1899-12-30, the fraction being the time of day.
struct TDateTime {
  double Days = 0;
  bool operator==(const TDateTime&) const = default;
};

// Days between 1899-12-30 and 1970-01-01.
inline constexpr double kUnixEpochDays = 25569.0;

// "yyyy-mm-ddThh:nn:ss.zzzZ" of a UTC date-time.
std::string DateTimeToIso8601(TDateTime utc);
// An ISO 8601 date-time ("yyyy-mm-dd", optionally "Thh:nn[:ss[.fff]]" and "Z" or "+hh:mm") as a
// UTC date-time; raises CustomVeqException for any other text.
TDateTime Iso8601ToDateTime(std::string_view text);

// Empty, string, 32-bit or 64-bit integer, Boolean, double or date-time.
using TSettingVariant =
    std::variant<std::monostate, std::string, std::int32_t, std::int64_t, bool, double, TDateTime>;

// Raised by a typed read of a value of an incompatible kind.
class InvalidCastException : public CustomVeqException {
 public:
  explicit InvalidCastException(const std::string& message) : CustomVeqException(message) {}
  const char* ClassName() const noexcept override { return "EInvalidCast"; }
};

// Typed reads: integers of either width convert to each other (narrowing keeps the low 32 bits)
// and to double; a double converts to a date-time and back; an empty value reads as the type's
// zero. Any other combination raises InvalidCastException.
std::string VariantAsString(const TSettingVariant& value);
std::int32_t VariantAsInteger(const TSettingVariant& value);
std::int64_t VariantAsInt64(const TSettingVariant& value);
bool VariantAsBoolean(const TSettingVariant& value);
double VariantAsFloat(const TSettingVariant& value);
TDateTime VariantAsDateTime(const TSettingVariant& value);
// The value as text, whatever its kind ("True"/"False" for Booleans).
std::string VariantToText(const TSettingVariant& value);

// `value` in the form the typed reads of `dataType` accept: text such as "TRUE", "7" or "1.5" is
// converted. Raises InvalidCastException for a value that cannot be.
TSettingVariant ValueForType(TSettingVariant value, TSettingDataType dataType);

// Whether writing `newValue` over `oldValue` of a setting of type `dataType` changes nothing.
bool SettingValuesEqual(const TSettingVariant& oldValue, const TSettingVariant& newValue,
                        TSettingDataType dataType);

struct TSettingValue {
  std::string Name;
  std::string Category;
  TSettingDataType DataType = TSettingDataType::sdtString;
  TSettingVariant Value;
  bool HighFrequency = false;
  std::chrono::system_clock::time_point LastSyncTime;

  static TSettingValue Create(std::string category, std::string name, TSettingVariant value,
                              TSettingDataType dataType, bool highFrequency);

  std::string AsString() const { return VariantAsString(Value); }
  std::int32_t AsInteger() const { return VariantAsInteger(Value); }
  bool AsBoolean() const { return VariantAsBoolean(Value); }
  double AsFloat() const { return VariantAsFloat(Value); }
  // The value for a date-time setting, 0 for every other type.
  TDateTime AsDateTime() const;
};

}  // namespace veq
