#pragma once
// Lenient reading of the members of a JSON object, as the system reads its files and messages:
// a member that is absent, null or of another type reads as 0, "" or false, and so does a
// number outside the field's range. Anything that is not an object has no members.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace veq {

std::int32_t JsonInt32(const nlohmann::json& object, std::string_view key);
std::int64_t JsonInt64(const nlohmann::json& object, std::string_view key);
std::string JsonText(const nlohmann::json& object, std::string_view key);
bool JsonBool(const nlohmann::json& object, std::string_view key);
// A value itself (an array element), read the same way.
std::int32_t JsonInt32(const nlohmann::json& value);

}  // namespace veq
