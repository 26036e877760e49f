#pragma once
// Base64 (RFC 4648, standard alphabet) as carried by embedded data.

#include <optional>
#include <string>
#include <string_view>

namespace veq {

// The bytes of a Base64 text. "=" padding may be left off and ASCII whitespace is skipped; any
// other character outside the alphabet, text after the padding or a dangling sixth bit group
// gives nullopt.
std::optional<std::string> DecodeBase64(std::string_view text);
// `bytes` as Base64 text with "=" padding, on one line.
std::string EncodeBase64(std::string_view bytes);

}  // namespace veq
