#pragma once
// Large buffers made resident in one system call. A first write to each fresh page otherwise
// costs a fault of its own, and on a virtual machine such faults cost more than the writes.

#include <cstddef>
#include <vector>

namespace veq {

// Maps the pages under [data, data + size) writable now. Small ranges, and kernels that do
// not know how, are left to fault page by page as before.
void PrefaultForWrite(void* data, std::size_t size) noexcept;

// Storage made resident at once. Ranges of 2 MiB or more start on a 2 MiB boundary, so that
// each of their whole 2 MiB lies on one huge page where the kernel lends them: a malloc'd range
// starts anywhere and gets at most part of itself on huge pages.
void* AllocatePrefaulted(std::size_t size);
void FreePrefaulted(void* data, std::size_t size) noexcept;

template <typename T>
struct TPrefaultedAllocator {
  using value_type = T;

  TPrefaultedAllocator() = default;
  template <typename U>
  explicit TPrefaultedAllocator(const TPrefaultedAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) { return static_cast<T*>(AllocatePrefaulted(count * sizeof(T))); }
  void deallocate(T* data, std::size_t count) noexcept { FreePrefaulted(data, count * sizeof(T)); }
  friend bool operator==(const TPrefaultedAllocator&, const TPrefaultedAllocator&) = default;
};

// A vector whose storage is made resident before its items are written.
template <typename T>
using TPrefaultedVector = std::vector<T, TPrefaultedAllocator<T>>;

}  // namespace veq
