#pragma once
// The kit table for adapter tests: the linked kit with filter attachment recorded and process
// paths taken from a table the test fills. Threads may call the kit at once.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/kit_table.h"
#include "kit/linked/linked_kit.h"

namespace veq::test {

struct AddedFilter {
  ENDPOINT_ID id;
  std::int32_t type;
  std::uint32_t flags;
  std::int32_t position;
  std::int32_t baseType;

  bool operator==(const AddedFilter&) const = default;
};

class AdapterKit {
 public:
  AdapterKit() {
    {
      std::lock_guard guard(State().lock);
      State().filters.clear();
      State().processes.clear();
    }
    BindLinkedKit();
    TKitFunctions functions = TKitTable::Functions();
    functions.pfc_addFilter = &AddFilter;
    functions.nf_getProcessNameW = &ProcessName;
    TKitTable::BindNetFilter(functions);
    TKitTable::BindNetwork(functions);
  }
  ~AdapterKit() { BindLinkedKit(); }
  AdapterKit(const AdapterKit&) = delete;
  AdapterKit& operator=(const AdapterKit&) = delete;

  // The kit answers this path for the process.
  void SetProcess(std::uint32_t processId, std::u16string path) {
    std::lock_guard guard(State().lock);
    State().processes[processId] = std::move(path);
  }
  std::vector<AddedFilter> Filters() const {
    std::lock_guard guard(State().lock);
    return State().filters;
  }

 private:
  struct Recorded {
    std::mutex lock;
    std::vector<AddedFilter> filters;
    std::map<std::uint32_t, std::u16string> processes;
  };
  static Recorded& State() {
    static Recorded state;
    return state;
  }

  static bool AddFilter(ENDPOINT_ID id, std::int32_t type, std::uint32_t flags,
                        std::int32_t position, std::int32_t baseType) {
    std::lock_guard guard(State().lock);
    State().filters.push_back({id, type, flags, position, baseType});
    return true;
  }
  static bool ProcessName(std::uint32_t processId, char16_t* buffer, std::uint32_t length) {
    std::lock_guard guard(State().lock);
    const auto found = State().processes.find(processId);
    if (found == State().processes.end() || found->second.size() >= length) return false;
    found->second.copy(buffer, found->second.size());
    buffer[found->second.size()] = u'\0';
    return true;
  }
};

// A connection record of the family with the two socket addresses: `address` bytes (4 for
// family 2, 16 for family 23, written where that family's go) and the port in network order.
inline NF_TCP_CONN_INFO ConnectionRecord(std::uint16_t family, std::uint32_t processId,
                                         std::uint8_t direction,
                                         const std::vector<std::uint8_t>& local,
                                         std::uint16_t localPort,
                                         const std::vector<std::uint8_t>& remote,
                                         std::uint16_t remotePort) {
  NF_TCP_CONN_INFO info{};
  info.filteringFlag = NF_FILTER_AND_REPORT;
  info.processId = processId;
  info.direction = direction;
  info.ip_family = family;
  const auto put = [family](std::uint8_t* socketAddress, const std::vector<std::uint8_t>& bytes,
                            std::uint16_t port) {
    socketAddress[NF_SOCKADDR_FAMILY_OFFSET] = static_cast<std::uint8_t>(family);
    socketAddress[NF_SOCKADDR_PORT_OFFSET] = static_cast<std::uint8_t>(port >> 8);
    socketAddress[NF_SOCKADDR_PORT_OFFSET + 1] = static_cast<std::uint8_t>(port);
    const int offset = bytes.size() == 16 ? NF_SOCKADDR_IPV6_OFFSET : NF_SOCKADDR_IPV4_OFFSET;
    for (std::size_t i = 0; i < bytes.size(); ++i) socketAddress[offset + i] = bytes[i];
  };
  put(info.localAddress, local, localPort);
  put(info.remoteAddress, remote, remotePort);
  return info;
}

}  // namespace veq::test
