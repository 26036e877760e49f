#include "rules/url/ip_address.h"

#include <string>

#include "foundation/text/string_utils.h"
#include "foundation/text/thread_regex.h"

namespace veq {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsOctet(std::string_view s) {
  s = TrimBlanks(s);
  if (s.empty()) return false;
  unsigned value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return false;
  }
  return true;
}

// One or more hexadecimal digits whose value is at most FFFF (leading zeros allowed).
bool IsHexGroup(std::string_view s) {
  if (s.empty()) return false;
  unsigned value = 0;
  for (const char c : s) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFFFF) return false;
  }
  return true;
}

bool IsLastGroup(std::string_view s) {
  const std::size_t zone = s.find('%');
  if (zone == std::string_view::npos) return IsHexGroup(s);
  return IsHexGroup(s.substr(0, zone)) && IsHexGroup(s.substr(zone + 1));
}

// IPv4 without leading zeros, or the address forms of RFC 3986's IPv6address production (RFC
// 4291, section 2.2) with an optional zone.
std::string AddressPattern() {
  const std::string octet = "(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9][0-9]|[0-9])";
  const std::string ipv4 = octet + "(?:\\." + octet + "){3}";
  const std::string h16 = "[0-9A-Fa-f]{1,4}";
  const std::string ls32 = "(?:" + h16 + ":" + h16 + "|" + ipv4 + ")";
  // Up to n + 1 groups before "::", and exactly n groups with their colons after it.
  const auto before = [&](int n) {
    return "(?:(?:" + h16 + ":){0," + std::to_string(n) + "}" + h16 + ")?::";
  };
  const auto after = [&](int n) { return "(?:" + h16 + ":){" + std::to_string(n) + "}"; };
  const std::string ipv6 = after(6) + ls32 + "|::" + after(5) + ls32 + "|" + before(0) + after(4) +
                           ls32 + "|" + before(1) + after(3) + ls32 + "|" + before(2) + after(2) +
                           ls32 + "|" + before(3) + after(1) + ls32 + "|" + before(4) + ls32 + "|" +
                           before(5) + h16 + "|" + before(6);
  return "\\A(?:" + ipv4 + "|(?:" + ipv6 + ")(?:%[0-9A-Za-z]+)?)\\z";
}

const TThreadRegex& AddressRegex() {
  static const TThreadRegex regex = TThreadRegex::Compile(AddressPattern());
  return regex;
}

}  // namespace

bool IsIPv4(std::string_view text) noexcept {
  for (int piece = 0; piece < 3; ++piece) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || !IsOctet(text.substr(0, dot))) return false;
    text.remove_prefix(dot + 1);
  }
  return IsOctet(text);
}

bool IsIPv6(std::string_view text) noexcept {
  if (text == "::") return true;
  constexpr int kMaxGroups = 8;
  int gaps = 0;
  bool previousWasGap = false;
  std::size_t start = 0;
  for (int index = 0;; ++index) {
    const std::size_t colon = text.find(':', start);
    const bool last = colon == std::string_view::npos;
    const std::string_view group = text.substr(start, last ? text.npos : colon - start);
    if (group.empty()) {
      // "x::" ends in the empty group that closes its gap; a lone trailing ":" is no address.
      if (last) return previousWasGap && index - 1 < kMaxGroups;
      previousWasGap = index > 0;
      if (previousWasGap && ++gaps > 1) return false;
    } else {
      previousWasGap = false;
      if (index >= kMaxGroups) return false;
      if (last) return index > 0 && IsLastGroup(group);
      if (!IsHexGroup(group)) return false;
    }
    start = colon + 1;
  }
}

bool IsIP(std::string_view text) noexcept {
  // An address begins and ends with a digit or a blank (IPv4), a hexadecimal letter or ":"
  // (IPv6, its zone too). Every request asks about its hosts, and most host names end here.
  const auto mayBound = [](char c) {
    return HexDigitValue(c) >= 0 || c == ':' || c == ' ' || c == '\t';
  };
  if (text.empty() || !mayBound(text.front()) || !mayBound(text.back())) return false;
  return IsIPv4(text) || IsIPv6(text);
}

bool IsIpAddress(std::string_view text) { return AddressRegex().IsMatch(text); }

}  // namespace veq
