#include "foundation/setting_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/text_case.h"

namespace veq {
namespace {

[[noreturn]] void InvalidCast(const char* target) {
  throw InvalidCastException(std::string("Could not convert variant to type (") + target + ")");
}

template <class... Ts>
struct Overload : Ts... {
  using Ts::operator()...;
};

// The whole text as a 64-bit integer, 0 when it is not one.
std::int64_t ParseInteger(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The whole text as a double, 0 when it is not one.
double ParseFloat(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

bool FloatsEqual(double a, double b) {
  const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-16, 1e-16);
  return std::fabs(a - b) <= tolerance;
}

bool IsIntegerKind(const TSettingVariant& v) {
  return std::holds_alternative<std::int32_t>(v) || std::holds_alternative<std::int64_t>(v);
}

bool IsNumberKind(const TSettingVariant& v) {
  return IsIntegerKind(v) || std::holds_alternative<double>(v) ||
         std::holds_alternative<TDateTime>(v);
}

}  // namespace

std::string VariantAsString(const TSettingVariant& value) {
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  InvalidCast("String");
}

std::int64_t VariantAsInt64(const TSettingVariant& value) {
  return std::visit(Overload{[](std::monostate) -> std::int64_t { return 0; },
                             [](std::int32_t v) -> std::int64_t { return v; },
                             [](std::int64_t v) -> std::int64_t { return v; },
                             [](const auto&) -> std::int64_t { InvalidCast("Int64"); }},
                    value);
}

std::int32_t VariantAsInteger(const TSettingVariant& value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(VariantAsInt64(value)));
}

bool VariantAsBoolean(const TSettingVariant& value) {
  if (std::holds_alternative<std::monostate>(value)) return false;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  InvalidCast("Boolean");
}

double VariantAsFloat(const TSettingVariant& value) {
  return std::visit(Overload{[](std::monostate) { return 0.0; },
                             [](std::int32_t v) { return static_cast<double>(v); },
                             [](std::int64_t v) { return static_cast<double>(v); },
                             [](double v) { return v; }, [](TDateTime v) { return v.Days; },
                             [](const auto&) -> double { InvalidCast("Double"); }},
                    value);
}

TDateTime VariantAsDateTime(const TSettingVariant& value) {
  if (std::holds_alternative<TDateTime>(value)) return std::get<TDateTime>(value);
  if (std::holds_alternative<double>(value)) return TDateTime{std::get<double>(value)};
  if (std::holds_alternative<std::monostate>(value)) return TDateTime{};
  InvalidCast("Date");
}

std::string VariantToText(const TSettingVariant& value) {
  return std::visit(
      Overload{[](std::monostate) { return std::string(); }, [](const std::string& v) { return v; },
               [](std::int32_t v) { return std::to_string(v); },
               [](std::int64_t v) { return std::to_string(v); },
               [](bool v) { return std::string(v ? "True" : "False"); },
               [](double v) {
                 char buffer[32];
                 std::snprintf(buffer, sizeof buffer, "%.15g", v);
                 return std::string(buffer);
               },
               [](TDateTime v) {
                 char buffer[32];
                 std::snprintf(buffer, sizeof buffer, "%.15g", v.Days);
                 return std::string(buffer);
               }},
      value);
}

bool SettingValuesEqual(const TSettingVariant& oldValue, const TSettingVariant& newValue,
                        TSettingDataType dataType) {
  try {
    const bool oldEmpty = std::holds_alternative<std::monostate>(oldValue);
    const bool newEmpty = std::holds_alternative<std::monostate>(newValue);
    if (oldEmpty || newEmpty) return oldEmpty && newEmpty;
    switch (dataType) {
      case TSettingDataType::sdtInteger:
        if (IsIntegerKind(oldValue) && IsIntegerKind(newValue)) {
          return VariantAsInt64(oldValue) == VariantAsInt64(newValue);
        }
        return ParseInteger(VariantToText(oldValue)) == ParseInteger(VariantToText(newValue));
      case TSettingDataType::sdtBoolean:
        if (std::holds_alternative<bool>(oldValue) && std::holds_alternative<bool>(newValue)) {
          return std::get<bool>(oldValue) == std::get<bool>(newValue);
        }
        return EqualsIgnoreAsciiCase(VariantToText(oldValue), VariantToText(newValue));
      case TSettingDataType::sdtFloat:
      case TSettingDataType::sdtDateTime:
        if (IsNumberKind(oldValue) && IsNumberKind(newValue)) {
          return FloatsEqual(VariantAsFloat(oldValue), VariantAsFloat(newValue));
        }
        return FloatsEqual(ParseFloat(VariantToText(oldValue)),
                           ParseFloat(VariantToText(newValue)));
      default:
        return VariantToText(oldValue) == VariantToText(newValue);
    }
  } catch (const std::exception&) {
    return false;
  }
}

TSettingValue TSettingValue::Create(std::string category, std::string name, TSettingVariant value,
                                    TSettingDataType dataType, bool highFrequency) {
  TSettingValue setting;
  setting.Category = std::move(category);
  setting.Name = std::move(name);
  setting.Value = std::move(value);
  setting.DataType = dataType;
  setting.HighFrequency = highFrequency;
  setting.LastSyncTime = std::chrono::system_clock::now();
  return setting;
}

TDateTime TSettingValue::AsDateTime() const {
  return DataType == TSettingDataType::sdtDateTime ? VariantAsDateTime(Value) : TDateTime{};
}

}  // namespace veq
