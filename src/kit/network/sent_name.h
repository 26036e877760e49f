#pragma once
// The name a client's first bytes ask for: the server name of a TLS ClientHello, or the Host of
// an HTTP/1.x request head. Transparent mode reads it to reach the site as the client would have
// at the name's other addresses, when the address it dialled refuses or never answers.

#include <string>
#include <string_view>

namespace veq::kit {

enum class TSentNameStatus {
  NeedMore,  // a prefix of a hello or head that may still name the host
  Found,
  None,  // no name: another protocol, a hello or head without one, or a bad name
};

struct TSentName {
  TSentNameStatus status = TSentNameStatus::NeedMore;
  std::string name;  // lower case, without port or brackets; empty unless found
};

// Reads the client's bytes from their first; a head or hello past `limit` bytes names nothing.
TSentName SentName(std::string_view bytes, std::size_t limit);

}  // namespace veq::kit
