#pragma once
// Tells IP-address literals from host names. The tests are textual: a host taken from a URL
// or a hosts-file line is an address when it reads as one, whatever the network would say.

#include <string_view>

namespace veq {

// Four decimal numbers 0..255 separated by "." (blanks around a number are allowed).
bool IsIPv4(std::string_view text) noexcept;
// Hexadecimal groups 0..FFFF separated by ":", at most eight, with at most one "::" gap and an
// optional "%" zone number on the last group. "::" alone is an address; embedded IPv4 notation
// is not accepted.
bool IsIPv6(std::string_view text) noexcept;
bool IsIP(std::string_view text) noexcept;

}  // namespace veq
