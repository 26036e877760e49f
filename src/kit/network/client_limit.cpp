#include "kit/network/client_limit.h"

namespace veq::kit {

bool TClientLimit::Take(ENDPOINT_ID id, const TIpAddress& client) {
  if (perClient_ == 0) return true;
  const TIpAddress unmapped = client.Unmapped();
  std::string key(reinterpret_cast<const char*>(unmapped.bytes.data()), unmapped.IsV4() ? 4 : 16);
  std::lock_guard guard(lock_);
  std::size_t& held = held_[key];
  if (held >= perClient_) return false;
  ++held;
  clients_.emplace(id, std::move(key));
  return true;
}

void TClientLimit::Release(ENDPOINT_ID id) {
  std::lock_guard guard(lock_);
  const auto client = clients_.find(id);
  if (client == clients_.end()) return;
  const auto held = held_.find(client->second);
  if (--held->second == 0) held_.erase(held);
  clients_.erase(client);
}

}  // namespace veq::kit
