#pragma once
// The system's processes as the owner lookup reads them: their ids, users and starts, and what
// their descriptors hold. /proc in the kit; tests play processes that end, hand a socket on or
// come back under a reused id.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace veq::kit {

// What a descriptor holds, besides a socket's inode.
inline constexpr std::uint64_t kNoDescriptor = 0;  // none open at that number
inline constexpr std::uint64_t kNotASocket = ~std::uint64_t{0};

// A process, or a thread, as /proc/<id>/status gives it.
struct TProcessStatus {
  std::uint32_t threadGroup = 0;  // the process a thread belongs to
  std::uint32_t userId = 0;       // the user its files and sockets are made as
};

// A descriptor number and what it holds.
using TDescriptor = std::pair<int, std::uint64_t>;

class IProcessTable {
 public:
  virtual ~IProcessTable() = default;

  // Every process id, in no order.
  virtual std::vector<std::uint32_t> ProcessIds() = 0;
  // The id the kernel gave last; 0 when unknown.
  virtual std::uint32_t LastProcessId() = 0;
  // A process's or a thread's id; nullopt when it is gone.
  virtual std::optional<TProcessStatus> Status(std::uint32_t id) = 0;
  // The owner of the process's entry, without reading it; nullopt when it is gone.
  virtual std::optional<std::uint32_t> User(std::uint32_t processId) = 0;
  // Tells a process from a later one given its id; nullopt when it is gone.
  virtual std::optional<std::uint64_t> StartTime(std::uint32_t processId) = 0;
  // The open descriptors, at most `limit` of them, the lowest numbers first; nullopt when the
  // process is gone or may not be read.
  virtual std::optional<std::vector<TDescriptor>> Descriptors(std::uint32_t processId,
                                                              std::size_t limit) = 0;
  // One descriptor: kNoDescriptor (also when the process cannot be read), kNotASocket or a
  // socket's inode.
  virtual std::uint64_t Descriptor(std::uint32_t processId, int number) = 0;
};

// The table of /proc.
class TProcTable final : public IProcessTable {
 public:
  std::vector<std::uint32_t> ProcessIds() override;
  std::uint32_t LastProcessId() override;
  std::optional<TProcessStatus> Status(std::uint32_t id) override;
  std::optional<std::uint32_t> User(std::uint32_t processId) override;
  std::optional<std::uint64_t> StartTime(std::uint32_t processId) override;
  std::optional<std::vector<TDescriptor>> Descriptors(std::uint32_t processId,
                                                      std::size_t limit) override;
  std::uint64_t Descriptor(std::uint32_t processId, int number) override;
};

}  // namespace veq::kit
