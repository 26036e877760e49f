#pragma once
// Who made each TCP connection to the kit, as the kernel noted it while the client connected
// (owners.bpf.c): the connecting process, its socket's user and, where the process ran as that
// user, its group. The kit takes the note when it accepts the connection, by both ends as it
// sees them there (after any address translation: a redirected connection's source port too),
// so that a client that has sent, closed and gone, or whose port the translation changed, still
// has its owner. Connections made under the cgroup v2 folder, in the kit's network namespace, to
// the kit's ports are noted; the oldest notes the kit never takes make room for new ones.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/network/tcp_table.h"

struct veq_owners;

namespace veq::kit {

struct TConnectionOwner {
  std::uint32_t processId = 0;
  std::uint32_t userId = 0;
  std::optional<std::uint32_t> groupId;
};

class TConnectionOwners {
 public:
  // Notes the connections made under the folder (empty: the root of the hierarchy) from now on:
  // those to the ports, and those of sockets with `divertMark` (0: none). Throws
  // std::runtime_error with the kernel's own error and the causes that apply.
  TConnectionOwners(const std::string& cgroupFolder, const std::vector<std::uint16_t>& ports,
                    std::uint32_t divertMark);
  // The notes stop and go.
  ~TConnectionOwners();
  TConnectionOwners(const TConnectionOwners&) = delete;
  TConnectionOwners& operator=(const TConnectionOwners&) = delete;

  // The note of the connection with these ends, as the client's socket has them once
  // translated (local: the client's, remote: the kit's listener), taken away; nullopt when there
  // is none.
  std::optional<TConnectionOwner> Take(const TSocketPair& ends) const;

 private:
  void Attach(int folder, const std::string& path, const std::vector<std::uint16_t>& ports,
              std::uint32_t divertMark);

  veq_owners* skeleton_ = nullptr;  // its links too
};

}  // namespace veq::kit
