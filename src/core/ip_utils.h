#pragma once
// IP addresses between text and bytes, their validation, IPv6 masks and a free local port.
// The system's parsers (inet_pton, inet_ntop) do the IPv6 work; IPv4 text follows one fixed
// pattern so that every caller agrees on what an IPv4 address is.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

class TIPUtils {
 public:
  // Address family values of the whole core (and the kit), whatever the system's are.
  static constexpr int kFamilyIPv4 = 2;
  static constexpr int kFamilyIPv6 = 23;

  // The whole text is four dotted numbers 0..255 (a leading zero allowed); no blanks, no line
  // break after them.
  static bool IsValidIPv4(std::string_view text);
  static bool IsValidIPv6(std::string_view text);

  // 4 bytes, all zero when the text is not a valid IPv4 address ("010" reads as 10).
  static std::vector<std::uint8_t> IPv4ToBytes(std::string_view text);
  // 16 bytes, all zero when the text is not a valid IPv6 address.
  static std::vector<std::uint8_t> IPv6ToBytes(std::string_view text);
  // "::ffff:" and the address as two 4-digit upper-case hexadecimal groups (10.0.0.1 gives
  // "::ffff:0A00:0001"); empty when the text is not a valid IPv4 address.
  static std::string IPv4ToIPv6Mapped(std::string_view text);

  // "a.b.c.d" of the first 4 bytes; empty with fewer.
  static std::string BytesToIPv4(std::span<const std::uint8_t> bytes);
  // The system's IPv6 text of the first 16 bytes; empty with fewer.
  static std::string BytesToIPv6(std::span<const std::uint8_t> bytes);

  // Clears the mask, then sets its first `prefix` bits. Bits beyond the mask's size are not
  // written, so a prefix larger than the mask fills it and a negative one leaves it clear.
  static void SetIPv6MaskFromPrefix(int prefix, std::span<std::uint8_t> mask);

  // A port that a stream socket of the family (kFamilyIPv4 or kFamilyIPv6) and protocol could
  // bind on the unspecified address right now, trying up to `retries` sockets; 0 when none.
  static std::uint16_t GetAvailablePort(int family, int protocol, int retries);
};

}  // namespace veq
