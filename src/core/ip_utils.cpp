/*
 * Checks and converts addresses through two gates: one fixed pattern decides what IPv4 text is,
 * and inet_pton decides for IPv6. The conversions from text pass their gate first, so the parsing
 * after it can rely on well-formed input. The byte-to-text functions check only the length, and
 * the port search asks the kernel by binding a throwaway socket. The compiled pattern is the one
 * thing kept between calls.
 */
#include "core/ip_utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/text/thread_regex.h"

namespace veq {
namespace {

constexpr std::string_view kIPv4Pattern =
    "^(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
    "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$";

const TThreadRegex& IPv4Regex() {
  // Compiled on the first call and kept; C++ runs this initialization once even when several
  // threads arrive together.
  static const TThreadRegex regex = TThreadRegex::Compile(kIPv4Pattern, TRegexOption::NotEmpty);
  return regex;
}

// inet_pton reads up to a NUL: a text with one inside would be judged by its prefix.
bool ParseIPv6(std::string_view text, in6_addr& address) {
  if (text.find('\0') != std::string_view::npos) return false;
  return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

}  // namespace

bool TIPUtils::IsValidIPv4(std::string_view text) {
  // "$" also matches before a final line break: the match must span the whole text.
  const TRegexMatch match = IPv4Regex().Match(text);
  return match.Success && match.Index == 0 && match.Length == text.size();
}

bool TIPUtils::IsValidIPv6(std::string_view text) {
  in6_addr address{};
  return ParseIPv6(text, address);
}

std::vector<std::uint8_t> TIPUtils::IPv4ToBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes(4, 0);
  // Past this check there are exactly three dots, so `part` stops at 3 and stays inside the four
  // bytes.
  if (!IsValidIPv4(text)) return bytes;
  std::size_t part = 0;
  for (const char c : text) {
    if (c == '.') {
      ++part;
    } else {
      // Builds the number digit by digit: "192" goes 1, 19, 192. The pattern caps a part at 255,
      // so the byte can't overflow.
      bytes[part] = static_cast<std::uint8_t>(bytes[part] * 10 + (c - '0'));
    }
  }
  return bytes;
}

std::vector<std::uint8_t> TIPUtils::IPv6ToBytes(std::string_view text) {
  in6_addr address{};
  if (!ParseIPv6(text, address)) return std::vector<std::uint8_t>(16, 0);
  return std::vector<std::uint8_t>(address.s6_addr, address.s6_addr + 16);
}

std::string TIPUtils::IPv4ToIPv6Mapped(std::string_view text) {
  if (!IsValidIPv4(text)) return {};
  const std::vector<std::uint8_t> b = IPv4ToBytes(text);
  char out[32];
  std::snprintf(out, sizeof(out), "::ffff:%02X%02X:%02X%02X", b[0], b[1], b[2], b[3]);
  return out;
}

std::string TIPUtils::BytesToIPv4(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return {};
  char out[16];
  std::snprintf(out, sizeof(out), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return out;
}

std::string TIPUtils::BytesToIPv6(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 16) return {};
  in6_addr address{};
  std::memcpy(address.s6_addr, bytes.data(), 16);
  char out[INET6_ADDRSTRLEN];
  // Cannot fail: the family is known and the buffer holds the longest form.
  inet_ntop(AF_INET6, &address, out, sizeof(out));
  return out;
}

void TIPUtils::SetIPv6MaskFromPrefix(int prefix, std::span<std::uint8_t> mask) {
  std::fill(mask.begin(), mask.end(), 0);
  // A negative prefix becomes 0 here, before the conversion to an unsigned type would turn it into
  // a huge one.
  const std::size_t bits = static_cast<std::size_t>(std::max(prefix, 0));
  const std::size_t fullBytes = std::min(bits / 8, mask.size());
  std::fill_n(mask.begin(), fullBytes, 0xFF);
  if (bits % 8 != 0 && fullBytes < mask.size()) {
    // The bits left over fill the next byte from its high end: prefix 20 sets two full bytes, then
    // 0xFF << 4 is 0xFF0 and the cast keeps 0xF0.
    mask[fullBytes] = static_cast<std::uint8_t>(0xFF << (8 - bits % 8));
  }
}

std::uint16_t TIPUtils::GetAvailablePort(int family, int protocol, int retries) {
  int systemFamily = 0;
  if (family == kFamilyIPv4) systemFamily = AF_INET;
  if (family == kFamilyIPv6) systemFamily = AF_INET6;
  if (systemFamily == 0) return 0;
  for (; retries > 0; --retries) {
    const int fd = socket(systemFamily, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) continue;
    // The zeroed address leaves the port at 0, which asks the kernel to choose a free one;
    // getsockname then tells which.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (systemFamily == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_ANY);
      length = sizeof(sockaddr_in);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_any;
      length = sizeof(sockaddr_in6);
    }
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(systemFamily == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                           : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    }
    // Closed on success too, so that the caller can bind the port itself; nothing reserves it in
    // between.
    close(fd);
    if (port != 0) return port;
  }
  return 0;
}

}  // namespace veq
