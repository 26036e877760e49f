#include "kit/network/sent_name.h"

#include <algorithm>
#include <cctype>

#include "kit/network/http_token.h"
#include "kit/network/ip_address.h"
#include "kit/network/proxy_request.h"
#include "kit/protocol/client_hello.h"

namespace veq::kit {
namespace {

constexpr std::uint8_t kHandshakeRecord = 22;
constexpr std::size_t kMaxHostName = 253;

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// A DNS name or an address literal, as a resolver takes it.
TSentName Named(std::string_view host) {
  const bool name =
      !host.empty() && host.size() <= kMaxHostName &&
      std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
      });
  if (!name && !TIpAddress::Parse(host)) return {TSentNameStatus::None, {}};
  return {TSentNameStatus::Found, Lower(host)};
}

// "name", "name:port", "[v6]" or "[v6]:port".
TSentName FromAuthority(std::string_view authority) {
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {TSentNameStatus::None, {}};
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {TSentNameStatus::None, {}};
    const std::string_view address = authority.substr(1, close - 1);
    if (!TIpAddress::Parse(address)) return {TSentNameStatus::None, {}};
    return {TSentNameStatus::Found, Lower(address)};
  }
  return Named(authority.substr(0, authority.find(':')));
}

TSentName FromHead(std::string_view bytes, std::size_t limit) {
  // A request line starts with a method: anything else is another protocol.
  const std::size_t method =
      std::find_if_not(bytes.begin(), bytes.end(), IsHttpTokenChar) - bytes.begin();
  if (method == 0 || (method < bytes.size() && bytes[method] != ' ')) {
    return {TSentNameStatus::None, {}};
  }
  const std::size_t length = ProxyHeadLength(bytes);
  if (length == 0 || length > limit) {
    return {bytes.size() < limit ? TSentNameStatus::NeedMore : TSentNameStatus::None, {}};
  }
  std::string_view head = bytes.substr(0, length - 2);
  head.remove_prefix(std::min(head.size(), head.find("\r\n") + 2));  // the request line
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && Lower(line.substr(0, colon)) == "host") {
      return FromAuthority(TrimFieldValue(line.substr(colon + 1)));
    }
  }
  return {TSentNameStatus::None, {}};
}

}  // namespace

TSentName SentName(std::string_view bytes, std::size_t limit) {
  if (bytes.empty()) return {};
  if (static_cast<std::uint8_t>(bytes.front()) != kHandshakeRecord) return FromHead(bytes, limit);
  TClientHelloCollector hello;
  switch (hello.Add(bytes.substr(0, limit))) {
    case TClientHelloStatus::NeedMore:
      return {bytes.size() < limit ? TSentNameStatus::NeedMore : TSentNameStatus::None, {}};
    case TClientHelloStatus::Complete:
      if (hello.Hello().serverName.empty()) return {TSentNameStatus::None, {}};
      return Named(hello.Hello().serverName);
    default:
      return {TSentNameStatus::None, {}};
  }
}

}  // namespace veq::kit
