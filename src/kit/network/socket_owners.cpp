#include "kit/network/socket_owners.h"

#include <algorithm>

namespace veq::kit {
namespace {

constexpr std::size_t kHotDescriptors = 4;
// The numbers read for one kept process before the next one's turn.
constexpr std::size_t kFreeStep = 8;
// The ids given last that are read one by one before /proc is listed.
constexpr std::uint32_t kNewestIds = 16;
// What asking a process costs, in descriptors' reads: about what each takes from /proc.
constexpr std::size_t kStatusReads = 4;
constexpr std::size_t kUserReads = 1;
// Users whose allowances are kept before those whose windows ended are dropped.
constexpr std::size_t kMaxAllowances = 256;

bool IsSocket(std::uint64_t held) { return held != kNoDescriptor && held != kNotASocket; }

}  // namespace

bool TSocketOwners::Find(const std::vector<TWanted>& wanted, const TFound& found,
                         std::size_t reads) {
  TBatch batch{found, {}, {}, {}, {}, reads, 0};
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i].inode == kNoDescriptor || wanted[i].inode == kNotASocket) continue;
    TAsked& asked = batch.pending[wanted[i].inode];
    if (asked.indexes.empty()) {
      asked.userId = wanted[i].userId;
      ++batch.users[asked.userId];
    }
    asked.indexes.push_back(i);
  }
  if (batch.pending.empty()) return true;
  Revisit(batch);
  if (batch.pending.empty()) return true;
  // The processes that owned sockets lately, the most recently useful first.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> recent;
  for (const auto& [processId, kept] : kept_) {
    if (batch.users.contains(kept.userId)) recent.emplace_back(kept.used, processId);
  }
  std::sort(recent.rbegin(), recent.rend());
  // The numbers of every one's last connections before any one's new descriptors are walked:
  // a program that reconnects is not answered behind a big holder's burst.
  for (const auto& [used, processId] : recent) {
    if (Current(batch, processId)) ProbeLast(batch, processId);
    if (batch.pending.empty()) return true;
  }
  // Then the numbers free when each was last read, a few at a time for each in turn: a program
  // that opened one connection since is not answered behind one that opened thousands.
  std::vector<std::pair<std::uint32_t, int>> probing;  // process, the number to go on from
  for (const auto& [used, processId] : recent) probing.emplace_back(processId, 0);
  while (!probing.empty()) {
    std::size_t kept = 0;
    for (auto& [processId, number] : probing) {
      if (ProbeFree(batch, processId, number)) probing[kept++] = {processId, number};
      if (batch.pending.empty()) return true;
      if (batch.reads == 0) return false;
    }
    probing.resize(kept);
  }
  // Each user's walk is its own: one whose sockets are never found spends no one else's, and
  // waits behind the users who walk least.
  const auto now = clock_();
  if (allowances_.size() > kMaxAllowances) {
    std::erase_if(allowances_,
                  [&](const auto& entry) { return now - entry.second.since >= kWalkWindow; });
  }
  std::vector<std::pair<std::size_t, std::uint32_t>> users;  // allowance spent, user
  for (const auto& [userId, left] : batch.users) {
    users.emplace_back(kUserWalkReads - Allowance(userId, now), userId);
  }
  std::sort(users.begin(), users.end());
  for (const auto& [spent, userId] : users) {
    if (batch.users.at(userId) != 0) Walk(batch, userId, now);
  }
  return true;
}

std::size_t& TSocketOwners::Allowance(std::uint32_t userId,
                                      std::chrono::steady_clock::time_point now) {
  TAllowance& allowance =
      allowances_.try_emplace(userId, TAllowance{now, kUserWalkReads}).first->second;
  if (now - allowance.since >= kWalkWindow) allowance = {now, kUserWalkReads};
  return allowance.left;
}

void TSocketOwners::Walk(TBatch& batch, std::uint32_t userId,
                         std::chrono::steady_clock::time_point now) {
  std::size_t& left = Allowance(userId, now);
  batch.walk = std::min(left, batch.users.at(userId) * kWalkReads);
  const std::size_t given = batch.walk;
  if (given != 0) ReadEverywhere(batch, userId);
  left -= given - batch.walk;
  batch.walk = 0;
}

void TSocketOwners::Revisit(TBatch& batch) {
  std::vector<std::pair<std::uint64_t, TPlace>> seen;
  for (const auto& [inode, indexes] : batch.pending) {
    if (const auto place = places_.find(inode); place != places_.end()) {
      seen.emplace_back(inode, place->second);
    }
  }
  for (const auto& [inode, place] : seen) {
    if (!batch.pending.contains(inode) || !Current(batch, place.processId)) continue;
    Note(batch, place.processId, place.number, table_.Descriptor(place.processId, place.number));
  }
}

void TSocketOwners::ProbeLast(TBatch& batch, std::uint32_t processId) {
  // A program that closes a connection and opens the next mostly gets the same number again.
  for (const int number : std::vector<int>(kept_.at(processId).hot)) {
    Note(batch, processId, number, table_.Descriptor(processId, number));
    if (batch.pending.empty() || !kept_.contains(processId)) return;
  }
}

bool TSocketOwners::ProbeFree(TBatch& batch, std::uint32_t processId, int& number) {
  // The numbers that were free, lowest first, as the kernel gives them: the first still free
  // ends what was opened since.
  for (std::size_t reads = 0; reads < kFreeStep && batch.reads > 0; ++number) {
    const auto kept = kept_.find(processId);
    if (kept == kept_.end()) return false;
    const std::vector<std::uint64_t>& slots = kept->second.slots;
    if (static_cast<std::size_t>(number) < slots.size() && slots[number] != kNoDescriptor) {
      continue;
    }
    const std::uint64_t held = table_.Descriptor(processId, number);
    ++reads;
    --batch.reads;
    Note(batch, processId, number, held);
    if (held == kNoDescriptor) return false;
  }
  return true;
}

void TSocketOwners::ReadEverywhere(TBatch& batch, std::uint32_t userId) {
  const auto done = [&] { return batch.users.at(userId) == 0 || batch.walk == 0; };
  // Asking a process whose it is costs as well.
  const auto ask = [&](std::size_t reads) { batch.walk -= std::min(batch.walk, reads); };
  std::vector<std::pair<std::size_t, std::uint32_t>> big;  // sockets held, process
  std::unordered_set<std::uint32_t> bigIds;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> small;
  for (const auto& [processId, kept] : kept_) {
    if (kept.userId != userId) continue;
    if (kept.sockets > kBigHolder) {
      big.emplace_back(kept.sockets, processId);
      bigIds.insert(processId);
    } else {
      small.emplace_back(kept.used, processId);
    }
  }
  std::sort(small.rbegin(), small.rend());
  for (const auto& [used, processId] : small) {
    ReadWhole(batch, processId);
    if (done()) return;
  }
  // A process that may not be inspected shows as root's whoever runs it: the others last.
  std::vector<std::uint32_t> others;
  const auto visit = [&](std::uint32_t processId, std::uint32_t user) {
    if (bigIds.contains(processId) || batch.readWhole.contains(processId)) return;
    if (user != userId) {
      others.push_back(processId);
      return;
    }
    ReadWhole(batch, processId);
  };
  // A socket of an unknown owner mostly comes from a program just started: the ids given last
  // are read one by one first (listing /proc costs more than a few of them). An id may be a
  // thread's: its process is the one read.
  const std::uint32_t last = table_.LastProcessId();
  for (std::uint32_t back = 0; back < kNewestIds && back < last; ++back) {
    ask(kStatusReads);
    if (const auto status = table_.Status(last - back)) visit(status->threadGroup, status->userId);
    if (done()) return;
  }
  // Then every process, newest first. Ids are given in turn and wrap: the newest are the ones
  // right below the last given, going down and on from the top.
  std::vector<std::uint32_t> ids = table_.ProcessIds();
  std::sort(ids.begin(), ids.end(), [last](std::uint32_t left, std::uint32_t right) {
    return last - left < last - right;  // unsigned: the ids above `last` come after 1
  });
  for (const std::uint32_t processId : ids) {
    if (bigIds.contains(processId) || batch.readWhole.contains(processId)) continue;
    ask(kUserReads);
    if (const auto user = table_.User(processId)) visit(processId, *user);
    if (done()) return;
  }
  std::sort(big.begin(), big.end());
  for (const auto& [sockets, processId] : big) {
    ReadWhole(batch, processId);
    if (done()) return;
  }
  for (const std::uint32_t processId : others) {
    ReadWhole(batch, processId);
    if (done()) return;
  }
}

void TSocketOwners::ReadWhole(TBatch& batch, std::uint32_t processId) {
  if (batch.walk == 0 || !batch.readWhole.insert(processId).second) return;
  const std::optional<std::vector<TDescriptor>> descriptors =
      table_.Descriptors(processId, batch.walk);
  if (!descriptors) return Forget(processId);
  // A read cut short is no picture of the process: what it found is answered, nothing kept.
  const bool whole = descriptors->size() < batch.walk;
  batch.walk -= std::min(batch.walk, descriptors->size());
  const bool owns = std::any_of(descriptors->begin(), descriptors->end(), [&](const auto& entry) {
    return batch.pending.contains(entry.second);
  });
  // An id that went to a new process since it was kept is kept anew when the new one owns.
  if (kept_.contains(processId)) Current(batch, processId);
  if (whole && (owns || kept_.contains(processId))) Keep(processId, *descriptors);
  if (!owns) return;
  for (const auto& [number, held] : *descriptors) {
    if (batch.pending.contains(held)) Answer(batch, processId, number, held);
  }
}

bool TSocketOwners::Current(TBatch& batch, std::uint32_t processId) {
  if (batch.checked.contains(processId)) return true;
  const auto kept = kept_.find(processId);
  if (kept == kept_.end()) return false;
  if (table_.StartTime(processId) != kept->second.startTime) {
    Forget(processId);
    return false;
  }
  batch.checked.insert(processId);
  return true;
}

void TSocketOwners::Note(TBatch& batch, std::uint32_t processId, int number, std::uint64_t held) {
  Record(processId, number, held);
  if (batch.pending.contains(held)) Answer(batch, processId, number, held);
}

void TSocketOwners::Record(std::uint32_t processId, int number, std::uint64_t held) {
  const auto found = kept_.find(processId);
  if (found == kept_.end() || number < 0) return;
  const auto slot = static_cast<std::size_t>(number);
  if (slot >= found->second.slots.size()) {
    if (held == kNoDescriptor) return;
    const std::size_t more = slot + 1 - found->second.slots.size();
    if (!MakeRoom(more, processId)) return Forget(processId);
    found->second.slots.resize(slot + 1, kNoDescriptor);
    keptDescriptors_ += more;
  }
  TKept& kept = found->second;
  std::uint64_t& before = kept.slots[slot];
  if (before == held) return;
  if (IsSocket(before)) {
    Unplace(processId, before);
    --kept.sockets;
  }
  before = held;
  if (IsSocket(held)) {
    places_[held] = {processId, number};
    ++kept.sockets;
  }
}

void TSocketOwners::Answer(TBatch& batch, std::uint32_t processId, int number,
                           std::uint64_t inode) {
  const auto asked = batch.pending.find(inode);
  if (asked == batch.pending.end()) return;
  const std::vector<std::size_t> indexes = std::move(asked->second.indexes);
  --batch.users.at(asked->second.userId);
  batch.pending.erase(asked);
  if (const auto kept = kept_.find(processId); kept != kept_.end()) {
    kept->second.used = ++uses_;
    std::vector<int>& hot = kept->second.hot;
    std::erase(hot, number);
    hot.insert(hot.begin(), number);
    if (hot.size() > kHotDescriptors) hot.resize(kHotDescriptors);
  }
  for (const std::size_t index : indexes) batch.found(index, processId);
}

void TSocketOwners::Keep(std::uint32_t processId, const std::vector<TDescriptor>& descriptors) {
  std::size_t size = 0;
  for (const auto& [number, held] : descriptors) {
    if (number >= 0) size = std::max(size, static_cast<std::size_t>(number) + 1);
  }
  TKept replaced;
  if (const auto kept = kept_.find(processId); kept != kept_.end()) {
    replaced.startTime = kept->second.startTime;
    replaced.userId = kept->second.userId;
    replaced.hot = std::move(kept->second.hot);
    replaced.used = kept->second.used;
    Forget(processId);
  } else {
    const std::optional<std::uint64_t> start = table_.StartTime(processId);
    const std::optional<std::uint32_t> user = table_.User(processId);
    if (!start || !user) return;
    replaced.startTime = *start;
    replaced.userId = *user;
    replaced.used = ++uses_;
  }
  if (!MakeRoom(size, processId)) return;
  replaced.slots.assign(size, kNoDescriptor);
  for (const auto& [number, held] : descriptors) {
    if (number < 0) continue;
    replaced.slots[number] = held;
    if (IsSocket(held)) {
      places_[held] = {processId, number};
      ++replaced.sockets;
    }
  }
  keptDescriptors_ += size;
  kept_.emplace(processId, std::move(replaced));
}

void TSocketOwners::Forget(std::uint32_t processId) {
  const auto kept = kept_.find(processId);
  if (kept == kept_.end()) return;
  for (const std::uint64_t held : kept->second.slots) {
    if (IsSocket(held)) Unplace(processId, held);
  }
  keptDescriptors_ -= kept->second.slots.size();
  kept_.erase(kept);
}

void TSocketOwners::Unplace(std::uint32_t processId, std::uint64_t inode) {
  if (const auto place = places_.find(inode);
      place != places_.end() && place->second.processId == processId) {
    places_.erase(place);
  }
}

bool TSocketOwners::MakeRoom(std::size_t descriptors, std::uint32_t keep) {
  if (descriptors > kMaxDescriptors) return false;
  const auto full = [&] {
    return keptDescriptors_ + descriptors > kMaxDescriptors ||
           kept_.size() + (kept_.contains(keep) ? 0 : 1) > kMaxProcesses;
  };
  while (full()) {
    auto oldest = kept_.end();
    for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
      if (kept->first != keep &&
          (oldest == kept_.end() || kept->second.used < oldest->second.used)) {
        oldest = kept;
      }
    }
    if (oldest == kept_.end()) return false;
    Forget(oldest->first);
  }
  return true;
}

}  // namespace veq::kit
