#pragma once
// The connections each client address holds at once, so that one client cannot take every
// descriptor the kit has. Safe from many threads at once.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kit/abi/veqkit.h"
#include "kit/network/ip_address.h"

namespace veq::kit {

class TClientLimit {
 public:
  // 0: no cap.
  explicit TClientLimit(std::size_t perClient) : perClient_(perClient) {}

  // Counts a new connection of the client under the id; false, counting nothing, when the
  // client already holds its share.
  bool Take(ENDPOINT_ID id, const TIpAddress& client);
  // The connection ended; an id not counted is ignored.
  void Release(ENDPOINT_ID id);

 private:
  const std::size_t perClient_;
  std::mutex lock_;
  std::unordered_map<std::string, std::size_t> held_;  // by address bytes
  std::unordered_map<ENDPOINT_ID, std::string> clients_;
};

}  // namespace veq::kit
