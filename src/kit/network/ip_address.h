#pragma once
// An IP address in the kit's own form (family NF_AF_INET or NF_AF_INET6, IPv4 in the first 4
// bytes), its text forms, the kit's socket-address blob, and address ranges in CIDR form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/abi/veqkit.h"

struct sockaddr_storage;

namespace veq::kit {

struct TIpAddress {
  std::uint16_t family = NF_AF_INET;
  std::array<std::uint8_t, NF_MAX_IP_ADDRESS_LENGTH> bytes{};

  // A dotted IPv4 or an IPv6 text (without brackets); nullopt for anything else.
  static std::optional<TIpAddress> Parse(std::string_view text);
  std::string ToString() const;
  bool IsV4() const noexcept { return family == NF_AF_INET; }
  // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as IPv4; others unchanged.
  TIpAddress Unmapped() const noexcept;

  friend bool operator==(const TIpAddress&, const TIpAddress&) = default;
};

// The kit's socket-address blob (veqkit.h) of an address and a port (host byte order).
void WriteSocketAddress(const TIpAddress& address, std::uint16_t port,
                        std::uint8_t (&blob)[NF_MAX_ADDRESS_LENGTH]) noexcept;
// The address and port a blob holds; nullopt for an unknown family.
std::optional<std::pair<TIpAddress, std::uint16_t>> ReadSocketAddress(
    const std::uint8_t (&blob)[NF_MAX_ADDRESS_LENGTH]) noexcept;
// The address and port (host byte order) of a system socket address; nullopt for families other
// than AF_INET and AF_INET6.
std::optional<std::pair<TIpAddress, std::uint16_t>> ReadSocketAddress(
    const sockaddr_storage& address) noexcept;

// "10.0.0.0/8", "::1/128" or a single address (the whole address).
struct TAddressRange {
  TIpAddress base;
  unsigned prefix = 0;

  static std::optional<TAddressRange> Parse(std::string_view text);
  bool Contains(const TIpAddress& address) const noexcept;
};

}  // namespace veq::kit
