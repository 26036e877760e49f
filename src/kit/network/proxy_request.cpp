#include "kit/network/proxy_request.h"

#include <algorithm>
#include <charconv>

namespace veq::kit {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsTokenChar(char c) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kSymbols.find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsHostChar(char c) {
  return IsTokenChar(c) && c != '*' && c != '|' && c != '`' && c != '^' && c != '#';
}

// "host:port", "[v6]:port" or, when a default port is given, also "host" and "[v6]".
bool SplitAuthority(std::string_view authority, std::uint16_t defaultPort, TProxyRequest& out) {
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      return false;
    }
    rest = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return false;
  }
  unsigned port = defaultPort;
  if (!rest.empty()) {
    if (rest.front() != ':') return false;
    const std::string_view digits = rest.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return false;
    }
  }
  if (port == 0 || port > 65535) return false;
  out.host = std::string(host);
  out.port = static_cast<std::uint16_t>(port);
  return true;
}

std::string_view Trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Whether a comma-separated header value lists the token.
bool ListsToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (EqualsNoCase(Trim(value.substr(0, comma)), token)) return true;
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  return false;
}

// The headers the origin gets: hop-by-hop and proxy headers dropped, a Host header (from the
// target when the client sent none) added; sets `keepAlive` and `bodyLength` of `request`, and
// adds "Connection: close" when the connection cannot be kept. The client's framing is only
// trusted when it is plain: one Content-Length, no Transfer-Encoding.
std::string OriginHeaders(std::string_view lines, std::string_view authority, bool http11,
                          TProxyRequest& request) {
  std::string out;
  bool hasHost = false;
  // HTTP/1.0 closes unless both sides agree otherwise: not worth keeping.
  bool keepAlive = http11;
  bool hasLength = false;
  while (!lines.empty()) {
    const std::size_t end = lines.find(kLineEnd);
    const std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Proxy-Connection")) {
      keepAlive = keepAlive && !ListsToken(value, "close") && !ListsToken(value, "upgrade");
    }
    if (EqualsNoCase(name, "Transfer-Encoding") || EqualsNoCase(name, "Upgrade")) {
      keepAlive = false;
    }
    if (EqualsNoCase(name, "Content-Length")) {
      const auto [next, error] =
          std::from_chars(value.data(), value.data() + value.size(), request.bodyLength);
      keepAlive = keepAlive && !hasLength && !value.empty() && error == std::errc() &&
                  next == value.data() + value.size();
      hasLength = true;
    }
    if (EqualsNoCase(name, "Proxy-Connection") || EqualsNoCase(name, "Proxy-Authorization") ||
        EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Keep-Alive")) {
      continue;
    }
    hasHost = hasHost || EqualsNoCase(name, "Host");
    out.append(line).append(kLineEnd);
  }
  if (!hasHost) out.append("Host: ").append(authority).append(kLineEnd);
  request.keepAlive = keepAlive;
  if (!keepAlive) {
    request.bodyLength = 0;
    out.append("Connection: close\r\n");
  }
  return out;
}

bool HeadersWellFormed(std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = lines.find(kLineEnd);
    const std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
  }
  return true;
}

}  // namespace

std::size_t ProxyHeadLength(std::string_view bytes) noexcept {
  const std::size_t end = bytes.find("\r\n\r\n");
  return end == std::string_view::npos ? 0 : end + 4;
}

TProxyHead ParseProxyHead(std::string_view head) {
  TProxyHead result;
  result.status = 400;
  if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") return result;
  const std::size_t lineEnd = head.find(kLineEnd);
  const std::string_view line = head.substr(0, lineEnd);
  // Everything between the request line and the blank line, without the last line end.
  const std::string_view headers = lineEnd + 2 >= head.size() - 2
                                       ? std::string_view()
                                       : head.substr(lineEnd + 2, head.size() - 4 - lineEnd);
  const std::size_t firstSpace = line.find(' ');
  const std::size_t lastSpace = line.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return result;
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = line.substr(lastSpace + 1);
  if (!IsToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
      (version != "HTTP/1.1" && version != "HTTP/1.0") || !HeadersWellFormed(headers)) {
    return result;
  }
  TProxyRequest& request = result.request;
  if (method == "CONNECT") {
    if (!SplitAuthority(target, 0, request)) return result;
    request.kind = TProxyRequestKind::Connect;
    result.status = 0;
    return result;
  }
  constexpr std::string_view kScheme = "http://";
  if (target.size() <= kScheme.size() || !EqualsNoCase(target.substr(0, kScheme.size()), kScheme)) {
    return result;
  }
  const std::string_view rest = target.substr(kScheme.size());
  const std::size_t pathStart = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, pathStart);
  if (authority.find('@') != std::string_view::npos || !SplitAuthority(authority, 80, request)) {
    return result;
  }
  std::string path =
      pathStart == std::string_view::npos ? std::string("/") : std::string(rest.substr(pathStart));
  if (path.front() == '?') path.insert(0, "/");
  request.kind = TProxyRequestKind::AbsoluteForm;
  request.originHead = std::string(method) + ' ' + path + ' ' + std::string(version) + "\r\n";
  request.originHead += OriginHeaders(headers, authority, version == "HTTP/1.1", request);
  request.originHead += kLineEnd;
  result.status = 0;
  return result;
}

bool SameOrigin(const TProxyRequest& a, const TProxyRequest& b) noexcept {
  return a.port == b.port && EqualsNoCase(a.host, b.host);
}

std::string ProxyErrorResponse(int status) {
  std::string_view reason = "Error";
  switch (status) {
    case 400:
      reason = "Bad Request";
      break;
    case 403:
      reason = "Forbidden";
      break;
    case 431:
      reason = "Request Header Fields Too Large";
      break;
    case 502:
      reason = "Bad Gateway";
      break;
    default:
      break;
  }
  return "HTTP/1.1 " + std::to_string(status) + ' ' + std::string(reason) +
         "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

TKeptRequests::TKeptRequests(const TProxyRequest& first, std::size_t headLimit)
    : headLimit_(headLimit), bodyLeft_(first.bodyLength) {
  origin_.host = first.host;
  origin_.port = first.port;
}

bool TKeptRequests::Feed(std::string_view bytes,
                         const std::function<void(std::string_view)>& deliver) {
  if (ended_) return false;
  while (!bytes.empty()) {
    if (!kept_) {
      // After a request that closes, what follows goes on as it is.
      deliver(bytes);
      return false;
    }
    if (bodyLeft_ > 0) {
      const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, bytes.size()));
      deliver(bytes.substr(0, part));
      bodyLeft_ -= part;
      bytes.remove_prefix(part);
      continue;
    }
    const std::size_t before = nextHead_.size();
    nextHead_.append(bytes);
    const std::size_t headLength = ProxyHeadLength(nextHead_);
    if (headLength > headLimit_ || (headLength == 0 && nextHead_.size() >= headLimit_)) {
      return End();
    }
    if (headLength == 0) return false;
    bytes.remove_prefix(headLength - before);
    const TProxyHead next = ParseProxyHead(std::string_view(nextHead_).substr(0, headLength));
    nextHead_.clear();
    if (next.status != 0 || next.request.kind != TProxyRequestKind::AbsoluteForm ||
        !SameOrigin(next.request, origin_)) {
      return End();
    }
    deliver(next.request.originHead);
    kept_ = next.request.keepAlive;
    bodyLeft_ = next.request.bodyLength;
  }
  return false;
}

bool TKeptRequests::End() {
  ended_ = true;
  nextHead_.clear();
  nextHead_.shrink_to_fit();
  return true;
}

}  // namespace veq::kit
