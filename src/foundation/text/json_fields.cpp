/*
 * Each reader returns a plain C++ value for whatever it finds in parsed JSON, so callers need no
 * checks of their own. The keyed readers look the member up through Member, where a null pointer
 * stands for "not there". The integer readers pass that pointer on to ReadInteger, while the text
 * and Boolean ones test the type themselves.
 */
#include "foundation/text/json_fields.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace veq {
namespace {

const nlohmann::json* Member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

template <typename Int>
Int ReadInteger(const nlohmann::json* value) {
  if (value == nullptr) return 0;
  // This test has to come first: is_number_integer is also true for unsigned values, and reading
  // one above 2^63 - 1 as int64 would turn it negative.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    return n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) ? static_cast<Int>(n)
                                                                            : 0;
  }
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    return n >= std::numeric_limits<Int>::min() && n <= std::numeric_limits<Int>::max()
               ? static_cast<Int>(n)
               : 0;
  }
  if (value->is_number_float()) {
    const double n = std::trunc(value->get<double>());
    // Both bounds are exact doubles: min is -2^k, and max + 1 is 2^k.
    constexpr double kMin = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double kPastMax = -kMin;
    // Truncation has already happened, so 2147483647.9 still fits an int32 as 2147483647. NaN
    // fails both comparisons and gives 0.
    return n >= kMin && n < kPastMax ? static_cast<Int>(n) : 0;
  }
  return 0;
}

}  // namespace

std::int32_t JsonInt32(const nlohmann::json& object, std::string_view key) {
  return ReadInteger<std::int32_t>(Member(object, key));
}

std::int32_t JsonInt32(const nlohmann::json& value) { return ReadInteger<std::int32_t>(&value); }

std::int64_t JsonInt64(const nlohmann::json& object, std::string_view key) {
  return ReadInteger<std::int64_t>(Member(object, key));
}

std::string JsonText(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = Member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool JsonBool(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = Member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace veq
