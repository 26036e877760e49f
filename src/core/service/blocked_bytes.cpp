#include "core/service/blocked_bytes.h"

#include <mutex>
#include <random>

namespace veq {

TRandomRange DefaultRandomRange() {
  return [](std::int64_t low, std::int64_t high) {
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    return std::uniform_int_distribution<std::int64_t>(low, high - 1)(generator);
  };
}

std::int64_t EstimateBlockedBytes(const TRandomRange& random) {
  const std::int64_t r = random(1, 100);
  if (r <= 92) return random(0, 2300);
  if (r <= 98) return random(1000, 80000);
  return random(1000, 120000);
}

}  // namespace veq
