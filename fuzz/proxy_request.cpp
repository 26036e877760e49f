// The heads a client sends the explicit proxy: CONNECT, an absolute-form request and, on a kept
// connection, the requests after it. An origin head written back in absolute form parses to
// itself; the origin reads a kept request with the body length the proxy counted; however the
// client's bytes are cut into reads, the origin gets the same bytes, and after a kept request
// the origin's next message is one the proxy wrote. Input: one byte that chooses the cuts, then
// the client's bytes.

#include "kit/network/proxy_request.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "kit/protocol/http_reader.h"

namespace {

using veq::fuzz::Require;
using namespace veq::kit;

constexpr std::size_t kHeadLimit = 16 * 1024;

bool HasHeader(std::string_view head, std::string_view lowerName) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("\r\n" + std::string(lowerName) + ":") != std::string::npos;
}

// The origin head as a client would send it to the proxy: its target under the authority that
// its Host header carries, which is the client's own target's.
std::string AbsoluteForm(const TProxyRequest& request) {
  const std::string& head = request.originHead;
  const std::size_t firstSpace = head.find(' ');
  const std::size_t host = head.find("\r\nHost: ");
  Require(host != std::string::npos, "the origin head names its host");
  const std::size_t from = host + 8;
  const std::string authority = head.substr(from, head.find("\r\n", from) - from);
  return head.substr(0, firstSpace + 1) + "http://" + authority + head.substr(firstSpace + 1);
}

struct TDelivered {
  std::string bytes;
  bool ended = false;
};

template <typename Cut>
TDelivered Keep(const TProxyRequest& first, std::string_view rest, Cut nextLength) {
  TKeptRequests requests(first, kHeadLimit);
  TDelivered delivered;
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t length = nextLength();
    delivered.ended |= requests.Feed(rest.substr(at, length), [&](std::string_view bytes) {
      Require(!bytes.empty(), "nothing empty goes to the origin");
      delivered.bytes.append(bytes);
    });
    at += length;
  }
  Require(delivered.ended == requests.Ended(), "the end is told once");
  return delivered;
}

// Reads the origin's stream message by message: while a message keeps the connection, the next
// one must be a request the proxy wrote.
void CheckOriginStream(std::string stream) {
  while (!stream.empty()) {
    THttpReader reader(true);
    std::string body;
    reader.Feed(stream, body);
    if (reader.Error() != THttpReadError::None || !reader.Done()) return;
    const THttpHead& head = reader.Head();
    if (head.version != 11 || HasHeader("\r\n" + head.headerBlock, "connection")) return;
    stream = reader.TakeRest();
    if (stream.empty()) return;
    const std::size_t space = stream.find(' ');
    Require(space != std::string::npos && stream.compare(space + 1, 1, "/") == 0,
            "after a kept request the origin reads a head the proxy wrote");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint32_t cut = data[0] | 1u;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t length = ProxyHeadLength(bytes);
  if (length == 0 || length > kHeadLimit) return 0;
  const TProxyHead parsed = ParseProxyHead(bytes.substr(0, length));
  if (parsed.status != 0) {
    Require(parsed.status == 400, "a bad head is answered 400");
    return 0;
  }
  const TProxyRequest& request = parsed.request;
  Require(!request.host.empty() && request.port != 0, "a head names a host and a port");
  if (request.kind == TProxyRequestKind::Connect) return 0;

  const std::string& origin = request.originHead;
  Require(ProxyHeadLength(origin) == origin.size(), "the origin head is one whole head");
  Require(!HasHeader(origin, "proxy-authorization") && !HasHeader(origin, "proxy-connection"),
          "no proxy header goes to the origin");
  Require(request.keepAlive != HasHeader(origin, "connection"),
          "a head that is not kept says so to the origin");
  const TProxyHead again = ParseProxyHead(AbsoluteForm(request));
  Require(again.status == 0 && again.request.originHead == origin &&
              again.request.keepAlive == request.keepAlive &&
              again.request.bodyLength == request.bodyLength,
          "an origin head in absolute form parses to itself");

  THttpReader reader(true);
  std::string body;
  reader.Feed(origin, body);
  if (request.keepAlive && reader.HeadDone() && reader.Error() == THttpReadError::None) {
    Require(!reader.Head().chunked && reader.Head().contentLength.value_or(0) == request.bodyLength,
            "the origin reads the body length the proxy counted");
  }
  if (!request.keepAlive) return 0;

  const std::string_view rest = bytes.substr(length);
  const TDelivered whole = Keep(request, rest, [&] { return rest.size(); });
  const TDelivered cuts = Keep(request, rest, [&] {
    cut = cut * 1103515245u + 12345u;  // the next cut, from 1 to 64 bytes
    return std::size_t{1} + (cut >> 16) % 64;
  });
  Require(whole.bytes == cuts.bytes && whole.ended == cuts.ended,
          "the cuts do not change what the origin gets");
  CheckOriginStream(origin + whole.bytes);
  return 0;
}
