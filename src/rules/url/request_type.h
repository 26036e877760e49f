#pragma once
// The kinds of web request and the HTTP methods that rules tell apart. The numbers are stored in
// rules' request-type masks (bit n for type n) and in match queries, so they never change.

#include <cstdint>
#include <string_view>

namespace veq {

enum class TRequestType : std::uint8_t {
  NotSet = 0,
  Document = 1,
  SubDocument = 2,
  Script = 3,
  Stylesheet = 4,
  Object = 5,
  Image = 6,
  XmlHttpRequest = 7,
  Media = 8,
  Font = 9,
  WebSocket = 10,
  Ping = 11,
  CspReport = 12,
  Other = 13,
  Unknown = 14,
};

// Bit n of a request-type mask, for type n.
constexpr std::uint16_t RequestTypeBit(TRequestType type) {
  return static_cast<std::uint16_t>(1u << static_cast<int>(type));
}

// UNDEFINED stands for a method that is not known; it satisfies no $method rule.
enum class THTTPMethod : std::uint8_t {
  UNDEFINED = 0,
  GET = 1,
  POST = 2,
  PUT = 3,
  DELETE = 4,
  PATCH = 5,
  HEAD = 6,
  OPTIONS = 7,
  CONNECT = 8,
  TRACE = 9,
};

// The method of a request line, compared exactly ("get" is UNDEFINED).
THTTPMethod StrToHTTPMethod(std::string_view name) noexcept;

}  // namespace veq
