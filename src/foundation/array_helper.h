#pragma once
// Generic searches over arrays with the element type's equality.

#include <functional>
#include <stdexcept>
#include <vector>

namespace veq {

class TArrayHelper {
 public:
  template <typename T>
  static bool Contains(const std::vector<T>& values, const T& item) {
    return IndexOf(values, item) >= 0;
  }

  template <typename T>
  static int IndexOf(const std::vector<T>& values, const T& item) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == item) return static_cast<int>(i);
    }
    return -1;
  }

  // Searches `count` elements from `index` with `comparer`; raises std::invalid_argument naming
  // "comparer", "index" or "count" when that argument is missing or out of range.
  template <typename T>
  static int IndexOf(const std::vector<T>& values, const T& item,
                     const std::function<bool(const T&, const T&)>& comparer, int index,
                     int count) {
    if (!comparer) throw std::invalid_argument("comparer");
    const int length = static_cast<int>(values.size());
    if (index < 0 || index > length) throw std::invalid_argument("index");
    if (count < 0 || count > length - index) throw std::invalid_argument("count");
    for (int i = index; i < index + count; ++i) {
      if (comparer(values[static_cast<std::size_t>(i)], item)) return i;
    }
    return -1;
  }
};

}  // namespace veq
