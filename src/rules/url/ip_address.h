#pragma once
// The IP-address tests of the system, in one place because they follow two grammars on purpose.
// Both are textual (a text is an address when it reads as one, whatever the network would say)
// and take the address without brackets.
//
// IsIPv4, IsIPv6 and IsIP are the lenient tests of URL hosts and rule lines (the request model,
// the rule splitter); IsIpAddress is the strict test of a hosts-file line's first word. So
// «01.2.3.4» and «1:2» are addresses to IsIP only, «::ffff:1.2.3.4» and «fe80::1%eth0» to
// IsIpAddress only.

#include <string_view>

namespace veq {

// Dotted IPv4, lenient: exactly four decimal numbers 0 to 255 separated by ".", leading zeros
// allowed, spaces and tabs around each number allowed.
bool IsIPv4(std::string_view text) noexcept;
// Bracketless IPv6, lenient: hexadecimal groups 0 to FFFF of any number of digits separated by
// ":", at most eight, with at most one "::" gap; "::" alone; an optional "%" zone that is itself
// a hexadecimal group 0 to FFFF. No embedded IPv4, no blanks.
bool IsIPv6(std::string_view text) noexcept;
// IsIPv4 or IsIPv6.
bool IsIP(std::string_view text) noexcept;

// Strict, as RFC 4291 writes addresses, no blanks: dotted IPv4 of four numbers 0 to 255 without
// leading zeros ("0" and "10" pass, "01" does not); or bracketless IPv6 in any RFC 4291 section
// 2.2 text form (one to four hexadecimal digits per group, one "::", the last 32 bits optionally
// as such an IPv4), with an optional "%" zone of ASCII letters and digits.
bool IsIpAddress(std::string_view text);

}  // namespace veq
