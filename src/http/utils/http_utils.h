#pragma once
// Status lines the system writes and reads, which status codes carry a body, the first bytes of
// a QUIC packet, and the parameters of a query string.

#include <map>
#include <string>
#include <string_view>

namespace veq {

class THttpUtils {
 public:
  // "HTTP/1.1 200 OK", "… 302 Found", "… 404 Not Found", "… 500 Request Blocked"; any other
  // code without a reason phrase ("HTTP/1.1 403").
  static std::string StatusCodeToHTTPV11Line(int status);
  // The second blank-separated word as a number; 0 when there is none or it is no number.
  static int GetHTTP11StatusCode(std::string_view statusLine);
  // The stream of the kit's HTTP/2 first line "x-exhdr-streamid: <n>"; 0 for any other line or
  // a number that does not read.
  static int GetHttp2StreamId(std::string_view statusLine);
  // False for 100, 101, 102, 204, 205 and 304.
  static bool HtmlBodyExists(int statusCode);
  // A QUIC long-header packet: first byte 1 and second 187 or 3, or first byte 192 or 193.
  static bool IsQuic(std::string_view packet);
  // The items of a query text split at "&amp;" and "&": key and value percent-decoded, a later
  // key replacing an earlier one; an item that does not decode is skipped.
  static std::map<std::string, std::string> ParseUrlParameters(std::string_view params);
};

}  // namespace veq
