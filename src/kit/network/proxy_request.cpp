/*
 * Parses the head of a proxy request, rewrites it into the head the origin gets, and follows the
 * bytes of a client connection that carries several such requests. ParseProxyHead judges one
 * complete head; TRequestBody then finds where that request's body ends, copying it in its
 * original framing. TKeptRequests joins the two: Feed alternates between body and next head for as
 * long as the requests stay with one origin, while Answer watches the origin's replies when the
 * first request asked for an upgrade. Input that could be read in two ways is refused, not
 * repaired.
 */
#include "kit/network/proxy_request.h"

#include <algorithm>
#include <charconv>

#include "kit/network/http_token.h"

namespace veq::kit {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The most a chunked body's size lines and trailers may take together, beside its data.
constexpr std::size_t kMaxChunkControl = 64 * 1024;

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsHttpTokenChar);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A control character other than a tab (no line end may be inside a line).
bool IsControl(char c) {
  // Bytes from 0x80 up are not control characters here and pass.
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

bool HasControl(std::string_view text) { return std::any_of(text.begin(), text.end(), IsControl); }

bool IsHostChar(char c) {
  return IsHttpTokenChar(c) && c != '*' && c != '|' && c != '`' && c != '^' && c != '#';
}

// "host:port", "[v6]:port" or, when a default port is given, also "host" and "[v6]".
bool SplitAuthority(std::string_view authority, std::uint16_t defaultPort, TProxyRequest& out) {
  // `out` is written only after the whole text has passed. In "[::1]:8080" the host is "::1" and
  // the rest ":8080".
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
    // With the last colon as the split, an IPv6 address without brackets leaves colons in the
    // host, which IsHostChar refuses.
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
    // "host:" is refused even when there is a default port, and so is anything after the digits.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return false;
    }
  }
  // A default port of 0 makes the port mandatory: without one, the 0 ends up here. A port such as
  // 70000 is caught before the cast could cut it to 16 bits.
  if (port == 0 || port > 65535) return false;
  out.host = std::string(host);
  out.port = static_cast<std::uint16_t>(port);
  return true;
}

// Whether a comma-separated header value lists the token.
bool ListsToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (EqualsNoCase(TrimFieldValue(value.substr(0, comma)), token)) return true;
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  return false;
}

// The headers the origin gets: hop-by-hop and proxy headers dropped, the Host header naming the
// target's authority (in the client's place, or added); sets the body, `keepAlive` and `upgrade`
// of `request`, and adds "Connection: Upgrade" for an upgrade, else "Connection: close" when the
// connection cannot be kept. False when the framing is not plain: one Content-Length of digits,
// or a Transfer-Encoding of "chunked" alone.
bool OriginHeaders(std::string_view lines, std::string_view authority, bool http11,
                   TProxyRequest& request, std::string& out) {
  bool hasHost = false;
  // HTTP/1.0 closes unless both sides agree otherwise: not worth keeping.
  bool keepAlive = http11;
  bool hasLength = false;
  bool hasCoding = false;
  bool connectionUpgrade = false;
  bool hasUpgrade = false;
  // HeadersWellFormed must have passed these lines, so each has a colon after its name. The text
  // ends with the last header's own CRLF, after which nothing is left and the loop stops.
  while (!lines.empty()) {
    const std::size_t end = lines.find(kLineEnd);
    const std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimFieldValue(line.substr(colon + 1));
    if (EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Proxy-Connection")) {
      keepAlive = keepAlive && !ListsToken(value, "close") && !ListsToken(value, "upgrade");
      connectionUpgrade = connectionUpgrade || ListsToken(value, "upgrade");
    }
    hasUpgrade = hasUpgrade || (EqualsNoCase(name, "Upgrade") && !value.empty());
    if (EqualsNoCase(name, "Transfer-Encoding")) {
      // A second Transfer-Encoding line is refused even if it says "chunked" again, and so is a
      // list such as "gzip, chunked".
      if (hasCoding || !EqualsNoCase(value, "chunked")) return false;
      hasCoding = true;
      request.chunked = true;
    }
    if (EqualsNoCase(name, "Transfer-Encoding") || EqualsNoCase(name, "Upgrade")) {
      // A request with either header is the last on its connection, even when the client asked for
      // keep-alive.
      keepAlive = false;
    }
    if (EqualsNoCase(name, "Content-Length")) {
      const auto [next, error] =
          std::from_chars(value.data(), value.data() + value.size(), request.bodyLength);
      // A repeated Content-Length is refused even with an equal value; "5, 5" fails because the
      // parse stops at the comma.
      if (hasLength || value.empty() || value.front() == '+' || value.front() == '-' ||
          error != std::errc() || next != value.data() + value.size()) {
        return false;
      }
      hasLength = true;
    }
    // The client's Connection lines are dropped here; the one the origin needs is added after the
    // loop. Transfer-Encoding stays, since the body is passed on with its chunk framing.
    if (EqualsNoCase(name, "Proxy-Connection") || EqualsNoCase(name, "Proxy-Authorization") ||
        EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Keep-Alive")) {
      continue;
    }
    if (EqualsNoCase(name, "Host")) {
      // The target alone names the origin, for the origin and for the filter that reads Host.
      hasHost = true;
      out.append("Host: ").append(authority).append(kLineEnd);
      continue;
    }
    out.append(line).append(kLineEnd);
  }
  // With both headers the body would have two possible ends, and the origin might choose the other
  // one.
  if (hasLength && hasCoding) return false;
  if (!hasHost) out.append("Host: ").append(authority).append(kLineEnd);
  request.keepAlive = keepAlive;
  // All three are needed: HTTP/1.1, a non-empty Upgrade header and a Connection header that lists
  // "upgrade".
  request.upgrade = http11 && hasUpgrade && connectionUpgrade;
  if (request.upgrade) {
    out.append("Connection: Upgrade\r\n");
  } else if (!keepAlive) {
    out.append("Connection: close\r\n");
  }
  return true;
}

std::size_t HostLines(std::string_view lines) {
  std::size_t count = 0;
  while (!lines.empty()) {
    const std::size_t end = lines.find(kLineEnd);
    const std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    if (EqualsNoCase(line.substr(0, line.find(':')), "Host")) ++count;
  }
  return count;
}

bool HeadersWellFormed(std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = lines.find(kLineEnd);
    const std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    const std::size_t colon = line.find(':');
    // This also refuses folded lines, which start with a space, a space before the colon, a bare
    // CR or LF, and an empty line. A head with a second blank line inside it therefore fails.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)) || HasControl(line)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// 0 means that the head is not complete yet. Otherwise the length includes the blank line:
// "\r\n\r\n" found at 22 gives 26.
std::size_t ProxyHeadLength(std::string_view bytes) noexcept {
  const std::size_t end = bytes.find("\r\n\r\n");
  return end == std::string_view::npos ? 0 : end + 4;
}

TProxyHead ParseProxyHead(std::string_view head) {
  TProxyHead result;
  // The refusal stands until a path below sets 0, so each early return is a 400. The request may
  // be partly filled by then and counts only when the status is 0.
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
  // Exactly two spaces are accepted: a single one makes both positions equal, and a third is found
  // inside the target further down.
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return result;
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = line.substr(lastSpace + 1);
  if (!IsToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
      HasControl(target) || (version != "HTTP/1.1" && version != "HTTP/1.0") ||
      !HeadersWellFormed(headers)) {
    return result;
  }
  TProxyRequest& request = result.request;
  if (method == "CONNECT") {
    // The default of 0 makes CONNECT name its port. Its headers have been checked but are not
    // kept, and `originHead` stays empty.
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
  // Two Host lines cannot both be made to name the target.
  if (authority.find('@') != std::string_view::npos || !SplitAuthority(authority, 80, request) ||
      HostLines(headers) > 1) {
    return result;
  }
  std::string path =
      pathStart == std::string_view::npos ? std::string("/") : std::string(rest.substr(pathStart));
  if (path.front() == '?') path.insert(0, "/");
  request.kind = TProxyRequestKind::AbsoluteForm;
  request.originHead = std::string(method) + ' ' + path + ' ' + std::string(version) + "\r\n";
  // The Host header gets the authority as the client wrote it, with its port if it named one.
  if (!OriginHeaders(headers, authority, version == "HTTP/1.1", request, request.originHead)) {
    return result;
  }
  request.originHead += kLineEnd;
  result.status = 0;
  return result;
}

TRequestBody::TRequestBody(const TProxyRequest& request)
    : state_(request.chunked          ? TState::Size
             : request.bodyLength > 0 ? TState::Length
                                      : TState::Done),
      left_(request.chunked ? 0 : request.bodyLength) {}

// Returns how many bytes belonged to the body. Fewer than given means that the body ended or
// failed; after an end, the rest belongs to the next request. Size lines and trailers are copied
// to `out` as well as data, so the origin sees the same chunks.
std::size_t TRequestBody::Take(std::string_view bytes, std::string& out) {
  std::size_t used = 0;
  while (used < bytes.size() && state_ != TState::Done && state_ != TState::Failed) {
    if (state_ == TState::Length || state_ == TState::Data) {
      // The smaller of what the body still lacks and what is at hand: with 10 bytes left and 4
      // given, 4 are taken and the state stays.
      const std::size_t part =
          static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size() - used));
      out.append(bytes.substr(used, part));
      used += part;
      left_ -= part;
      if (left_ == 0) state_ = state_ == TState::Length ? TState::Done : TState::DataEnd;
      continue;
    }
    LineByte(bytes[used++], out);
  }
  return used;
}

void TRequestBody::LineByte(char c, std::string& out) {
  // Counted over the whole body and checked before the byte is stored, so neither one endless line
  // nor many small chunks can pass the limit.
  if (++controlBytes_ > kMaxChunkControl) {
    state_ = TState::Failed;
    return;
  }
  // The line is gathered here and reaches `out` only once its CRLF has arrived and it has been
  // checked, even if it comes in several pieces.
  line_.push_back(c);
  if (sawCr_) {
    // A line ends in CRLF and only there.
    sawCr_ = false;
    if (c != '\n') {
      state_ = TState::Failed;
      return;
    }
    // The line holds its own CRLF, so two characters mean that there was nothing before it.
    const bool emptyLine = line_.size() == 2;
    // A trailer is a field line: a name before its colon.
    const std::size_t colon = line_.find(':');
    if (state_ == TState::Trailer && !emptyLine && (colon == std::string::npos || colon == 0)) {
      state_ = TState::Failed;
      return;
    }
    out.append(line_);
    line_.clear();
    switch (state_) {
      case TState::SizeEnd:
      case TState::Extension:
        // A size of 0 marks the last chunk, after which trailers or the final empty line follow.
        state_ = left_ > 0 ? TState::Data : TState::Trailer;
        return;
      case TState::DataEnd:
        // `left_` is 0 again at this point, as the data ran out, so the next size is built up from
        // zero.
        state_ = emptyLine ? TState::Size : TState::Failed;
        return;
      default:
        // Reached for trailers: the empty line ends the body, and any other one is followed by
        // more.
        state_ = emptyLine ? TState::Done : TState::Trailer;
        return;
    }
  }
  if (c == '\r') {
    // The CR is already in the line, so a length of 1 means that no digit came before it.
    if (state_ == TState::Size && line_.size() == 1) state_ = TState::Failed;  // no digits
    if (state_ == TState::Size) state_ = TState::SizeEnd;
    sawCr_ = true;
    return;
  }
  if (state_ == TState::Size) {
    const int digit = std::isxdigit(static_cast<unsigned char>(c))
                          ? (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10)
                          : -1;
    // The top four bits must be free before the multiplication, or the size would overflow. "1a"
    // gives 1, then 1 * 16 + 10 = 26. A digit that no longer fits falls through to the failure
    // below.
    if (digit >= 0 && left_ >> 60 == 0) {
      left_ = left_ * 16 + static_cast<std::uint64_t>(digit);
      return;
    }
    // An extension needs at least one digit before its semicolon, which is itself already in the
    // line.
    state_ = c == ';' && line_.size() > 1 ? TState::Extension : TState::Failed;
    return;
  }
  // Extensions and trailers: no control characters; the data's CRLF has nothing before it.
  if (state_ == TState::DataEnd || IsControl(c)) {
    state_ = TState::Failed;
  }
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
    case 504:
      reason = "Gateway Timeout";
      break;
    default:
      break;
  }
  // No body and a closed connection, so the client need not wait for more after the blank line.
  return "HTTP/1.1 " + std::to_string(status) + ' ' + std::string(reason) +
         "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

TKeptRequests::TKeptRequests(const TProxyRequest& first, std::size_t headLimit)
    : headLimit_(headLimit),
      kept_(first.keepAlive),
      body_(first),
      switch_(first.upgrade ? TSwitch::Asked : TSwitch::None) {
  origin_.host = first.host;
  origin_.port = first.port;
}

// Returns true just in the call that ends the sequence through End; later calls deliver nothing
// and return false. A failed body also stops delivery, but returns false. `deliver` must use or
// copy its bytes during the call, since some of them lie in local buffers.
bool TKeptRequests::Feed(std::string_view bytes,
                         const std::function<void(std::string_view)>& deliver) {
  if (ended_ || body_.Failed()) return false;
  while (!bytes.empty()) {
    if (!body_.Done()) {
      std::string part;
      const std::size_t used = body_.Take(bytes, part);
      // What was read before a failure is still delivered, so this comes ahead of the check.
      if (!part.empty()) deliver(part);
      if (body_.Failed()) return false;
      bytes.remove_prefix(used);
      continue;
    }
    if (switch_ == TSwitch::Done) {
      // After the 101 the bytes are no longer HTTP requests and go through unread.
      deliver(bytes);
      return false;
    }
    if (switch_ == TSwitch::Asked) {
      // A client waits for the 101; one that does not may send no more than a head meanwhile.
      held_.append(bytes);
      return held_.size() > headLimit_ ? End() : false;
    }
    // Bytes after the last request of a connection that is not kept are dropped.
    if (!kept_) return false;
    const std::size_t before = nextHead_.size();
    nextHead_.append(bytes);
    const std::size_t headLength = ProxyHeadLength(nextHead_);
    if (headLength > headLimit_ || (headLength == 0 && nextHead_.size() >= headLimit_)) {
      return End();
    }
    if (headLength == 0) return false;
    // `before` bytes of the head came with earlier calls. With 10 held and a head of 50, 40 are
    // removed here; whatever follows stays in `bytes` and is read as the body in the next round.
    bytes.remove_prefix(headLength - before);
    const TProxyHead next = ParseProxyHead(std::string_view(nextHead_).substr(0, headLength));
    nextHead_.clear();
    // The connection leads to the first request's origin, so a request for another one cannot go
    // over it. CONNECT and a later upgrade end the sequence too, and none of these heads is
    // delivered.
    if (next.status != 0 || next.request.kind != TProxyRequestKind::AbsoluteForm ||
        !SameOrigin(next.request, origin_) || next.request.upgrade) {
      return End();
    }
    deliver(next.request.originHead);
    kept_ = next.request.keepAlive;
    // The new body decides where the next head starts; a request without one is done at once.
    body_ = TRequestBody(next.request);
  }
  return false;
}

// Matters only while an upgrade is awaited; otherwise it returns false and leaves `held` alone.
// True means that the origin declined, or that its head grew too long.
bool TKeptRequests::Answer(std::string_view bytes, std::string& held) {
  if (switch_ != TSwitch::Asked || ended_) return false;
  answer_.append(bytes);
  for (;;) {
    const std::size_t length = ProxyHeadLength(answer_);
    if (length == 0) return answer_.size() >= headLimit_ ? End() : false;
    // "HTTP/1.1 101 ...": the status after the version.
    const std::size_t space = answer_.find(' ');
    const std::string_view status =
        space < length ? std::string_view(answer_).substr(space + 1, 3) : std::string_view();
    if (status == "101") {
      switch_ = TSwitch::Done;
      // These are the bytes the client sent ahead of the 101. Feed passes later ones straight on,
      // so they must reach the origin first to keep the order.
      held = std::move(held_);
      held_.clear();
      answer_.clear();
      answer_.shrink_to_fit();
      return false;
    }
    // Other interim answers come before the one that decides.
    if (status.size() != 3 || status.front() != '1') return End();
    // A "100 Continue" is removed and the loop looks at the next head, which may already be in the
    // buffer.
    answer_.erase(0, length);
  }
}

bool TKeptRequests::End() {
  // Final: nothing sets this back, and the client bytes held for the switch are thrown away.
  ended_ = true;
  switch_ = TSwitch::None;
  nextHead_.clear();
  nextHead_.shrink_to_fit();
  held_.clear();
  answer_.clear();
  return true;
}

}  // namespace veq::kit
