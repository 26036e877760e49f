#include "rules/url/ip_address.h"

#include "foundation/text/string_utils.h"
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
      if (last) return IsLastGroup(group) && index > 0;
      if (!IsHexGroup(group)) return false;
    }
    start = colon + 1;
  }
}

bool IsIP(std::string_view text) noexcept { return IsIPv4(text) || IsIPv6(text); }

}  // namespace veq
