#pragma once
// A guess of the bytes one blocked request saves: mostly a small script or pixel, now and then
// an image or a media file.

#include <cstdint>
#include <functional>

namespace veq {

// A uniform integer from `low` up to, not including, `high`.
using TRandomRange = std::function<std::int64_t(std::int64_t low, std::int64_t high)>;

// The process's own generator, seeded from the system.
TRandomRange DefaultRandomRange();
std::int64_t EstimateBlockedBytes(const TRandomRange& random);

}  // namespace veq
