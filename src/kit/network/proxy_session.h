#pragma once
// One client connection of the kit, from its head to the end of the relay: for the explicit
// proxy the head read within the limits and the upstream resolved; then, as for a connection
// redirected in transparent mode, the owner identified, the rule flag taken, the connect request
// raised, the upstream connected, then data events or a raw relay.

#include <cstdint>
#include <memory>
#include <utility>

#include "kit/abi/veqkit.h"
#include "kit/network/endpoint.h"
#include "kit/network/ip_address.h"
#include "kit/network/session_host.h"

namespace veq::kit {

class TUserTurns;

// Takes over the accepted socket (`clientFd`, IPv6 when `v6`; `client` the application's end as
// the kit took it) and starts reading its head. Its work runs in its user's turns on `turns`'
// worker.
std::shared_ptr<TEndpoint> StartProxySession(TUserTurns& turns, int clientFd, bool v6,
                                             ENDPOINT_ID id, TSessionHost& host,
                                             const TClientSocket& client);

// An address and a port (host byte order).
using TSocketTarget = std::pair<TIpAddress, std::uint16_t>;

// Takes over a socket accepted on the transparent port, whose original destination is `target`.
std::shared_ptr<TEndpoint> StartTransparentSession(TUserTurns& turns, int clientFd, bool v6,
                                                   ENDPOINT_ID id, TSessionHost& host,
                                                   const TClientSocket& client,
                                                   const TSocketTarget& target);

}  // namespace veq::kit
