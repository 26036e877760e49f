#include "foundation/settings/setting_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/text/text_case.h"

namespace veq {
namespace {

[[noreturn]] void InvalidCast(const char* target) {
  throw InvalidCastException(std::string("Could not convert variant to type (") + target + ")");
}

template <class... Ts>
struct Overload : Ts... {
  using Ts::operator()...;
};
// Clang 14 does not deduce an aggregate's template arguments without it.
template <class... Ts>
Overload(Ts...) -> Overload<Ts...>;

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

TSettingVariant ValueForType(TSettingVariant value, TSettingDataType dataType) {
  const auto* text = std::get_if<std::string>(&value);
  const auto refuse = [&](const char* target) -> TSettingVariant {
    throw InvalidCastException("The value '" + VariantToText(value) + "' is not a valid " + target);
  };
  switch (dataType) {
    case TSettingDataType::sdtInteger:
      if (text != nullptr) {
        std::int64_t number = 0;
        const char* end = text->data() + text->size();
        const auto result = std::from_chars(text->data(), end, number);
        if (result.ec != std::errc() || result.ptr != end) return refuse("integer");
        return number;
      }
      if (!std::holds_alternative<std::monostate>(value) && !IsIntegerKind(value)) {
        return refuse("integer");
      }
      return value;
    case TSettingDataType::sdtBoolean:
      if (text != nullptr) {
        if (EqualsIgnoreAsciiCase(*text, "True")) return true;
        if (EqualsIgnoreAsciiCase(*text, "False")) return false;
        return refuse("Boolean");
      }
      if (!std::holds_alternative<std::monostate>(value) && !std::holds_alternative<bool>(value)) {
        return refuse("Boolean");
      }
      return value;
    case TSettingDataType::sdtFloat:
    case TSettingDataType::sdtDateTime:
      if (text != nullptr) {
        double number = 0;
        const char* end = text->data() + text->size();
        const auto result = std::from_chars(text->data(), end, number);
        if (result.ec != std::errc() || result.ptr != end) return refuse("number");
        return number;
      }
      if (std::holds_alternative<bool>(value)) return refuse("number");
      return value;
    default:
      return value;
  }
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

std::string DateTimeToIso8601(TDateTime utc) {
  const auto ms = static_cast<std::int64_t>(std::llround((utc.Days - kUnixEpochDays) * 86400000.0));
  const std::int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  const std::int64_t msOfDay = ms - days * 86400000;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(msOfDay / 3600000),
                static_cast<int>(msOfDay / 60000 % 60), static_cast<int>(msOfDay / 1000 % 60),
                static_cast<int>(msOfDay % 1000));
  return text;
}

TDateTime Iso8601ToDateTime(std::string_view text) {
  const std::string original(text);
  auto fail = [&]() -> TDateTime {
    throw CustomVeqException("'" + original + "' is not a valid ISO 8601 date-time");
  };
  size_t pos = 0;
  auto number = [&](size_t digits, int& out) {
    if (text.size() - pos < digits) return false;
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char c = text[pos + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos += digits;
    return true;
  };
  auto expect = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  int year, month, day, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  if (!number(4, year) || !expect('-') || !number(2, month) || !expect('-') || !number(2, day)) {
    return fail();
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return fail();
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
    ++pos;
    if (!number(2, hour) || !expect(':') || !number(2, minute)) return fail();
    if (expect(':')) {
      if (!number(2, second)) return fail();
      if (expect('.')) {
        double scale = 0.1;
        const size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          fraction += (text[pos++] - '0') * scale;
          scale /= 10;
        }
        if (pos == start) return fail();
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return fail();
  }
  int offsetMinutes = 0;
  if (pos < text.size()) {
    if (expect('Z')) {
    } else if (text[pos] == '+' || text[pos] == '-') {
      const int sign = text[pos++] == '-' ? -1 : 1;
      int oh, om = 0;
      if (!number(2, oh)) return fail();
      expect(':');
      if (pos < text.size() && !number(2, om)) return fail();
      offsetMinutes = sign * (oh * 60 + om);
    }
    if (pos != text.size()) return fail();
  }
  const double days = std::chrono::sys_days{date}.time_since_epoch().count();
  const double seconds = hour * 3600.0 + minute * 60.0 + second + fraction - offsetMinutes * 60.0;
  return TDateTime{kUnixEpochDays + days + seconds / 86400.0};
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
