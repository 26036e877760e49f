#pragma once
// Large buffers made resident in one system call. A first write to each fresh page otherwise
// costs a fault of its own, and on a virtual machine such faults cost more than the writes.

#include <cstddef>
#include <vector>

namespace veq {

// Maps the pages under [data, data + size) writable now. Small ranges, and kernels that do
// not know how, are left to fault page by page as before.
void PrefaultForWrite(void* data, std::size_t size) noexcept;

// `size` copies of `value` in storage made resident before they are written.
template <typename T>
std::vector<T> PrefaultedVector(std::size_t size, const T& value = T()) {
  std::vector<T> items;
  items.reserve(size);
  PrefaultForWrite(items.data(), size * sizeof(T));
  items.resize(size, value);
  return items;
}

}  // namespace veq
