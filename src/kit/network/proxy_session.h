#pragma once
// One explicit-proxy client connection, from its head to the end of the relay: the head read
// within the limits, the upstream resolved, the owner identified, the rule flag taken, the
// connect request raised, the upstream connected, then data events or a raw relay.

#include <memory>

#include "kit/abi/veqkit.h"
#include "kit/network/endpoint.h"
#include "kit/network/session_host.h"

namespace boost::asio {
class io_context;
}

namespace veq::kit {

// Takes over the accepted socket (`clientFd`, IPv6 when `v6`) and starts reading its head.
std::shared_ptr<TEndpoint> StartProxySession(boost::asio::io_context& io, int clientFd, bool v6,
                                             ENDPOINT_ID id, TSessionHost& host);

}  // namespace veq::kit
