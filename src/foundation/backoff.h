#pragma once
// The growing pause between attempts at something that keeps failing (a save, a download):
// `first` after the first failure, doubled after each further one, never longer than `longest`.

#include <chrono>

namespace veq {

struct TBackoff {
  std::chrono::milliseconds first;
  std::chrono::milliseconds longest;

  // The pause after `failures` failures in a row; `first` for 1 or fewer.
  constexpr std::chrono::milliseconds Delay(int failures) const {
    std::chrono::milliseconds delay = first;
    for (int i = 1; i < failures && delay < longest; ++i) delay *= 2;
    return delay < longest ? delay : longest;
  }
};

}  // namespace veq
