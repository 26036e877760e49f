#include "foundation/system/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace veq {

namespace {

// Below this a call costs about what the faults it saves do.
constexpr std::size_t kMinSize = 64 * 1024;
constexpr std::uintptr_t kHugeSize = 2 * 1024 * 1024;

}  // namespace

void PrefaultForWrite(void* data, std::size_t size) noexcept {
  if (data == nullptr || size < kMinSize) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The pages at either end may hold other data; populating them changes nothing it holds.
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) & ~(page - 1);
  // Ranges of megabytes (the index buckets' arrays, a list file) are populated 2 MiB at a time
  // where the kernel lends huge pages on request.
  if (end - begin >= kHugeSize)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  // Failure (an old kernel) only leaves the pages to fault one by one.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace veq
