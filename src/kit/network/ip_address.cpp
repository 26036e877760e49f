#include "kit/network/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace veq::kit {

std::optional<TIpAddress> TIpAddress::Parse(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string zeroTerminated(text);
  TIpAddress address;
  if (inet_pton(AF_INET, zeroTerminated.c_str(), address.bytes.data()) == 1) {
    address.family = NF_AF_INET;
    return address;
  }
  if (inet_pton(AF_INET6, zeroTerminated.c_str(), address.bytes.data()) == 1) {
    address.family = NF_AF_INET6;
    return address;
  }
  return std::nullopt;
}

std::string TIpAddress::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(IsV4() ? AF_INET : AF_INET6, bytes.data(), text, sizeof(text));
  return text;
}

TIpAddress TIpAddress::Unmapped() const noexcept {
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (IsV4() || std::memcmp(bytes.data(), kMappedPrefix, sizeof(kMappedPrefix)) != 0) {
    return *this;
  }
  TIpAddress v4;
  std::memcpy(v4.bytes.data(), bytes.data() + 12, 4);
  return v4;
}

void WriteSocketAddress(const TIpAddress& address, std::uint16_t port,
                        std::uint8_t (&blob)[NF_MAX_ADDRESS_LENGTH]) noexcept {
  std::memset(blob, 0, sizeof(blob));
  blob[NF_SOCKADDR_FAMILY_OFFSET] = static_cast<std::uint8_t>(address.family & 0xff);
  blob[NF_SOCKADDR_FAMILY_OFFSET + 1] = static_cast<std::uint8_t>(address.family >> 8);
  blob[NF_SOCKADDR_PORT_OFFSET] = static_cast<std::uint8_t>(port >> 8);
  blob[NF_SOCKADDR_PORT_OFFSET + 1] = static_cast<std::uint8_t>(port & 0xff);
  if (address.IsV4()) {
    std::memcpy(blob + NF_SOCKADDR_IPV4_OFFSET, address.bytes.data(), 4);
  } else {
    std::memcpy(blob + NF_SOCKADDR_IPV6_OFFSET, address.bytes.data(), 16);
  }
}

std::optional<std::pair<TIpAddress, std::uint16_t>> ReadSocketAddress(
    const std::uint8_t (&blob)[NF_MAX_ADDRESS_LENGTH]) noexcept {
  TIpAddress address;
  address.family = static_cast<std::uint16_t>(blob[NF_SOCKADDR_FAMILY_OFFSET] |
                                              (blob[NF_SOCKADDR_FAMILY_OFFSET + 1] << 8));
  const auto port = static_cast<std::uint16_t>((blob[NF_SOCKADDR_PORT_OFFSET] << 8) |
                                               blob[NF_SOCKADDR_PORT_OFFSET + 1]);
  if (address.family == NF_AF_INET) {
    std::memcpy(address.bytes.data(), blob + NF_SOCKADDR_IPV4_OFFSET, 4);
  } else if (address.family == NF_AF_INET6) {
    std::memcpy(address.bytes.data(), blob + NF_SOCKADDR_IPV6_OFFSET, 16);
  } else {
    return std::nullopt;
  }
  return std::make_pair(address, port);
}

std::optional<std::pair<TIpAddress, std::uint16_t>> ReadSocketAddress(
    const sockaddr_storage& address) noexcept {
  TIpAddress ip;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    std::memcpy(ip.bytes.data(), &v4.sin_addr, 4);
    return std::make_pair(ip, ntohs(v4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ip.family = NF_AF_INET6;
    std::memcpy(ip.bytes.data(), &v6.sin6_addr, 16);
    return std::make_pair(ip, ntohs(v6.sin6_port));
  }
  return std::nullopt;
}

std::optional<TAddressRange> TAddressRange::Parse(std::string_view text) {
  const std::size_t slash = text.find('/');
  const auto base = TIpAddress::Parse(text.substr(0, slash));
  if (!base) return std::nullopt;
  const unsigned width = base->IsV4() ? 32 : 128;
  unsigned prefix = width;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        prefix > width) {
      return std::nullopt;
    }
  }
  return TAddressRange{*base, prefix};
}

bool TAddressRange::Contains(const TIpAddress& address) const noexcept {
  const TIpAddress candidate = address.Unmapped();
  if (candidate.family != base.family) return false;
  unsigned bits = prefix;
  for (std::size_t i = 0; bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
    const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xff : 0xff << (8 - bits));
    if ((candidate.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

}  // namespace veq::kit
