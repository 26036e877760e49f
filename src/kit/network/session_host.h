#pragma once
// What a proxy session needs from the running kit: configuration, the program's event table,
// the endpoint registry, name resolution and the identification of the program behind it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/network/dns_client.h"
#include "kit/network/fair_share.h"
#include "kit/network/ip_address.h"
#include "kit/network/kit_config.h"
#include "kit/network/process_lookup.h"

namespace veq::kit {

class TEndpoint;

class TSessionHost {
 public:
  virtual ~TSessionHost() = default;

  virtual const TKitConfig& Config() const = 0;
  // The program's event table while the kit runs; null once it stops: no call may follow.
  virtual const NF_EventHandler* Events() const = 0;
  virtual void Add(ENDPOINT_ID id, std::weak_ptr<TEndpoint> endpoint) = 0;
  virtual void Remove(ENDPOINT_ID id) = 0;
  // `done` runs once, on any thread, possibly inside this call.
  virtual void Resolve(const std::string& host, TResolveDone done) = 0;
  // The process behind the connection's socket; `done` runs once, on another thread or, for a
  // socket the kernel did not list, inside this call (processId 0 when the owner cannot be
  // found).
  virtual void Identify(ENDPOINT_ID id, const TClientSocket& socket,
                        std::function<void(const TOwner&)> done) = 0;
  // Counts the identified connection in its program's share, closing what must close for it.
  virtual void Share(ENDPOINT_ID id, const TOwner& owner) = 0;
};

}  // namespace veq::kit
