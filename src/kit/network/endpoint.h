#pragma once
// One connection of the kit as the nf_ calls reach it by its id. Every call may come from any
// thread; the endpoint carries it out on its own strand, in order.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/abi/veqkit.h"
#include "kit/network/tcp_table.h"

namespace veq::kit {

class TEndpoint {
 public:
  virtual ~TEndpoint() = default;

  // Queues bytes towards the origin (send) or the client (receive); empty bytes end that
  // direction once what was queued before has gone.
  virtual void Post(bool toOrigin, std::string bytes) = 0;
  // An NF_READS_ state: paused, the endpoint reads from neither side; with the site's side
  // paused, it reads on from the application's, so that its close is seen.
  virtual void SetSuspended(std::int32_t state) = 0;
  // From now on the bytes go from one side to the other without data events.
  virtual void DisableFiltering() = 0;
  virtual void Close() = 0;
  // The connection's record once its request is known.
  virtual std::optional<NF_TCP_CONN_INFO> Info() const = 0;
  // Both ends of the kit's socket towards the remote side while it is connected and open: the
  // kernel lets no other socket have the same pair meanwhile.
  virtual std::optional<TSocketPair> UpstreamEnds() const = 0;
  // Nothing moved for a while and nothing waits on a peer: closing it loses no work.
  virtual bool Idle() const = 0;
};

}  // namespace veq::kit
