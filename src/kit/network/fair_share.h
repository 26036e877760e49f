#pragma once
// The connections the kit holds, counted per program and per user, so that no program and no
// user of the machine takes every descriptor the kit has: a cap for each program and each user
// and a bound on them all. A connection counts in the total and for its user (the kernel's uid of
// its socket, one share for the sockets the kernel no longer listed) from its accept, and for its
// program once its owner is found (those of no found owner count in their user's share alone).
// Past a cap, and as the total nears its bound, the oldest idle connection
// of the heaviest holder closes rather than the newcomer being refused; a newcomer is refused
// only when no connection of that holder is idle. A connection not yet started is never idle: it
// cannot be closed to make room. Safe from many threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/abi/veqkit.h"

namespace veq::kit {

struct TShareLimits {
  std::size_t total = 0;       // every connection
  std::size_t perProgram = 0;  // one program of one user
  std::size_t perUser = 0;
};

// The process behind a connection; processId 0 when it was not found. The user is the one the
// kernel's socket table gives the connection's socket, found process or not: a socket handed
// to a set-user-id program stays its maker's.
struct TOwner {
  std::uint32_t processId = 0;
  std::uint32_t userId = NF_NO_USER;
  std::string program;  // its executable; empty when unknown
  // The group its relayed sockets are made with, taken with the owner when the connection was
  // accepted; none when the process was not the socket's user's.
  std::optional<std::uint32_t> groupId;
};

class TFairShare {
 public:
  // Whether the connection carries nothing now; asked under the share's lock, it must not call
  // back into the share.
  using TIdle = std::function<bool(ENDPOINT_ID)>;

  TFairShare(TShareLimits limits, TIdle idle);

  // A new connection of the user (NF_NO_USER: the kernel listed none). Adds to `close` what must
  // close to make room for it in the total and in its user's share; false, counting nothing,
  // when nothing could (the newcomer is then refused).
  bool Add(ENDPOINT_ID id, std::uint32_t userId, std::vector<ENDPOINT_ID>& close);
  // The connection's owner was looked for: adds to `close` what must close so that its program
  // keeps to its cap (the connection itself when none of the program's is idle).
  void Identified(ENDPOINT_ID id, const TOwner& owner, std::vector<ENDPOINT_ID>& close);
  // The connection ended; an id not counted is ignored.
  void Remove(ENDPOINT_ID id);
  std::size_t Count() const;

 private:
  // One holder's connections, the oldest (the lowest id) first.
  using THeld = std::set<ENDPOINT_ID>;
  struct TEntry {
    std::string program;  // the key in programs_
    std::uint32_t userId = NF_NO_USER;
    bool closing = false;  // chosen to close: counts in the total only
  };

  // Chooses the oldest idle connection among the oldest of `held` but `newcomer`, else
  // `newcomer` (0: none); false when there is none to choose.
  bool CloseOldestIdle(const THeld& held, ENDPOINT_ID newcomer, std::vector<ENDPOINT_ID>& close);
  // The oldest idle connection of the heaviest holder that has one; false when none has.
  bool CloseForTotal(std::vector<ENDPOINT_ID>& close);
  static std::string ProgramKey(std::uint32_t userId, const std::string& program);
  // Takes the connection out of its program, or of its program and user.
  void LeaveProgram(ENDPOINT_ID id, const TEntry& entry);
  void Leave(ENDPOINT_ID id, const TEntry& entry);

  const TShareLimits limits_;
  const TIdle idle_;
  mutable std::mutex lock_;
  std::unordered_map<ENDPOINT_ID, TEntry> entries_;
  std::unordered_map<std::string, THeld> programs_;  // "<uid>:<path>", the path empty when unknown
  std::unordered_map<std::uint32_t, THeld> users_;
};

}  // namespace veq::kit
