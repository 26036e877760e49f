/*
 * Turns a method name into its enum value by its index in a table, whose order must therefore
 * follow THTTPMethod's numbers.
 */
#include "rules/url/request_type.h"

#include <array>

namespace veq {

THTTPMethod StrToHTTPMethod(std::string_view name) noexcept {
  static constexpr std::array<std::string_view, 10> kNames = {
      "", "GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "CONNECT", "TRACE"};
  for (std::size_t i = 1; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<THTTPMethod>(i);
  }
  return THTTPMethod::UNDEFINED;
}

}  // namespace veq
