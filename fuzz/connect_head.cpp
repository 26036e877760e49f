// The CONNECT head the protocol layer reads on a connection the proxy filter watches: told from
// its first bytes however they are cut, and where the explicit proxy would accept the head, the
// host the program is asked about is the host the proxy would connect to. Input: the head.

#include "kit/protocol/connect_head.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "kit/network/proxy_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq::kit;
  using veq::fuzz::Require;
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const int starts = StartsConnect(head);
  for (std::size_t length = 0; length < head.size() && length < 9; ++length) {
    const int early = StartsConnect(head.substr(0, length));
    Require(early == 0 || early == starts, "more bytes never change a known answer");
  }
  if (starts <= 0) return 0;
  const std::size_t length = ProxyHeadLength(head);
  if (length == 0) return 0;
  const TProxyHead parsed = ParseProxyHead(head.substr(0, length));
  if (parsed.status == 0 && parsed.request.kind == TProxyRequestKind::Connect) {
    Require(ConnectHost(head.substr(0, length)) == parsed.request.host,
            "the program is asked about the host the proxy connects to");
  }
  return 0;
}
