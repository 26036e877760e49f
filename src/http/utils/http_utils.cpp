/*
 * Writes and reads the first lines of HTTP messages, tells QUIC packets by their first bytes and
 * splits query strings. The functions are independent and keep no state. The number readers take a
 * word only when all of it is digits that fit an int, with an optional minus, and answer 0
 * otherwise, so 0 means "not known" to their callers.
 */
#include "http/utils/http_utils.h"

#include <charconv>

#include "foundation/text/string_utils.h"
#include "rules/url/url_utils.h"

namespace veq {

std::string THttpUtils::StatusCodeToHTTPV11Line(int status) {
  switch (status) {
    case 200:
      return "HTTP/1.1 200 OK";
    case 302:
      return "HTTP/1.1 302 Found";
    case 404:
      return "HTTP/1.1 404 Not Found";
    case 500:
      return "HTTP/1.1 500 Request Blocked";
    default:
      return "HTTP/1.1 " + std::to_string(status);
  }
}

int THttpUtils::GetHTTP11StatusCode(std::string_view statusLine) {
  const std::size_t first = statusLine.find(' ');
  if (first == std::string_view::npos) return 0;
  std::string_view word = statusLine.substr(first + 1);
  // "HTTP/1.1 200 OK" gives "200". With two blanks after the version the word is empty, and the
  // result is 0.
  word = TStringUtils::Trim(word.substr(0, word.find(' ')));
  int code = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), code);
  return error == std::errc() && end == word.data() + word.size() ? code : 0;
}

int THttpUtils::GetHttp2StreamId(std::string_view statusLine) {
  // The prefix is compared with its case, and the number is taken after the first colon:
  // "x-exhdr-streamid: 5" gives 5.
  if (!statusLine.starts_with("x-exhdr-streamid")) return 0;
  const std::size_t colon = statusLine.find(':');
  if (colon == std::string_view::npos) return 0;
  const std::string_view text = TStringUtils::Trim(statusLine.substr(colon + 1));
  int id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

bool THttpUtils::HtmlBodyExists(int statusCode) {
  switch (statusCode) {
    case 100:
    case 101:
    case 102:
    case 204:
    case 205:
    case 304:
      return false;
    default:
      return true;
  }
}

bool THttpUtils::IsQuic(std::string_view packet) {
  if (packet.empty()) return false;
  // Where char is signed, a byte of 192 would be negative and never equal the numbers below, hence
  // the cast.
  const auto first = static_cast<unsigned char>(packet[0]);
  if (first == 192 || first == 193) return true;
  if (first != 1 || packet.size() < 2) return false;
  const auto second = static_cast<unsigned char>(packet[1]);
  return second == 187 || second == 3;
}

std::map<std::string, std::string> THttpUtils::ParseUrlParameters(std::string_view params) {
  std::map<std::string, std::string> parameters;
  std::string key;
  std::string value;
  while (!params.empty()) {
    std::size_t end = params.find('&');
    const std::string_view item = params.substr(0, end);
    // "&amp;" separates like "&".
    if (end != std::string_view::npos && params.substr(end, 5) == "&amp;") {
      params.remove_prefix(end + 5);
    } else {
      params.remove_prefix(end == std::string_view::npos ? params.size() : end + 1);
    }
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    std::string_view rawValue;
    if (equals != std::string_view::npos) {
      rawValue = item.substr(equals + 1);
      rawValue = rawValue.substr(0, rawValue.find('='));
    }
    // An item without "=" is kept with an empty value; one whose key or value fails to decode
    // leaves the map as it was.
    if (!TURLUtils::PercentDecode(item.substr(0, equals), key) ||
        !TURLUtils::PercentDecode(rawValue, value)) {
      continue;
    }
    parameters[key] = value;
  }
  return parameters;
}

}  // namespace veq
