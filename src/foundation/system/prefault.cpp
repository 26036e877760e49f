#include "foundation/system/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace veq {

namespace {

// Below this a call costs about what the faults it saves do.
constexpr std::size_t kMinSize = 64 * 1024;
constexpr std::uintptr_t kHugeSize = 2 * 1024 * 1024;

std::uintptr_t PageSize() {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t WholePages(std::size_t size) { return (size + PageSize() - 1) & ~(PageSize() - 1); }

}  // namespace

void PrefaultForWrite(void* data, std::size_t size) noexcept {
  if (data == nullptr || size < kMinSize) return;
  const std::uintptr_t page = PageSize();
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

void* AllocatePrefaulted(std::size_t size) {
  if (size < kHugeSize) {
    void* data = ::operator new(size);
    PrefaultForWrite(data, size);
    return data;
  }
  // Mapped with room to start on a boundary, and trimmed to its pages: the tail page or pages
  // short of a whole 2 MiB stay small, so the range costs no more resident memory than its size.
  const std::size_t mapped = WholePages(size) + kHugeSize;
  void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (begin + kHugeSize - 1) & ~(kHugeSize - 1);
  if (aligned != begin) ::munmap(area, aligned - begin);
  const std::uintptr_t end = aligned + WholePages(size);
  if (end != begin + mapped) ::munmap(reinterpret_cast<void*>(end), begin + mapped - end);
  PrefaultForWrite(reinterpret_cast<void*>(aligned), size);
  return reinterpret_cast<void*>(aligned);
}

void FreePrefaulted(void* data, std::size_t size) noexcept {
  if (size < kHugeSize) {
    ::operator delete(data);
  } else {
    ::munmap(data, WholePages(size));
  }
}

}  // namespace veq
