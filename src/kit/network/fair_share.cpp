#include "kit/network/fair_share.h"

#include <algorithm>

namespace veq::kit {
namespace {

// How many of a holder's oldest connections are asked whether they are idle.
constexpr std::size_t kOldestAsked = 64;

}  // namespace

TFairShare::TFairShare(TShareLimits limits, TIdle idle) : limits_(limits), idle_(std::move(idle)) {}

bool TFairShare::Add(ENDPOINT_ID id, std::uint32_t userId, std::vector<ENDPOINT_ID>& close) {
  std::lock_guard guard(lock_);
  // A user at its cap makes room among its own connections, else the newcomer is refused.
  if (const auto user = users_.find(userId); limits_.perUser != 0 && user != users_.end() &&
                                             user->second.size() >= limits_.perUser &&
                                             !CloseOldestIdle(user->second, 0, close)) {
    return false;
  }
  // Near the bound, each newcomer makes room for one more ahead of time: a newcomer is refused
  // only at the bound itself with nothing idle anywhere.
  if (limits_.total != 0 && entries_.size() >= limits_.total - limits_.total / 16 &&
      !CloseForTotal(close) && entries_.size() >= limits_.total) {
    return false;
  }
  TEntry& entry = entries_[id];
  entry.program = ProgramKey(userId, {});
  entry.userId = userId;
  programs_[entry.program].insert(id);
  users_[userId].insert(id);
  return true;
}

void TFairShare::Identified(ENDPOINT_ID id, const TOwner& owner, std::vector<ENDPOINT_ID>& close) {
  std::lock_guard guard(lock_);
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second.closing) return;
  TEntry& entry = found->second;
  const std::string key = ProgramKey(entry.userId, owner.processId != 0 ? owner.program : "");
  if (key == entry.program) return;
  LeaveProgram(id, entry);
  entry.program = key;
  THeld& program = programs_[entry.program];
  program.insert(id);
  if (limits_.perProgram != 0 && program.size() > limits_.perProgram) {
    CloseOldestIdle(program, id, close);
  }
}

void TFairShare::Remove(ENDPOINT_ID id) {
  std::lock_guard guard(lock_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  if (!found->second.closing) Leave(id, found->second);
  entries_.erase(found);
}

std::size_t TFairShare::Count() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

std::string TFairShare::ProgramKey(std::uint32_t userId, const std::string& program) {
  // A program is one user's: one user's program does not crowd out another's of the same name.
  return std::to_string(userId) + ":" + program;
}

bool TFairShare::CloseOldestIdle(const THeld& held, ENDPOINT_ID newcomer,
                                 std::vector<ENDPOINT_ID>& close) {
  // Only the oldest few are asked: a holder whose every connection is busy would otherwise cost
  // a pass over all of them for each of its newcomers, under the lock the accepting thread takes.
  ENDPOINT_ID chosen = newcomer;
  std::size_t asked = 0;
  for (auto candidate = held.begin(); candidate != held.end() && asked < kOldestAsked;
       ++candidate, ++asked) {
    if (*candidate != newcomer && idle_(*candidate)) {
      chosen = *candidate;
      break;
    }
  }
  if (chosen == 0) return false;
  TEntry& entry = entries_.at(chosen);
  Leave(chosen, entry);
  entry.closing = true;
  close.push_back(chosen);
  return true;
}

bool TFairShare::CloseForTotal(std::vector<ENDPOINT_ID>& close) {
  std::vector<const THeld*> holders;
  holders.reserve(programs_.size());
  for (const auto& [program, held] : programs_) holders.push_back(&held);
  std::sort(holders.begin(), holders.end(),
            [](const THeld* left, const THeld* right) { return left->size() > right->size(); });
  for (const THeld* held : holders) {
    if (CloseOldestIdle(*held, 0, close)) return true;
  }
  return false;
}

void TFairShare::LeaveProgram(ENDPOINT_ID id, const TEntry& entry) {
  if (const auto program = programs_.find(entry.program); program != programs_.end()) {
    program->second.erase(id);
    if (program->second.empty()) programs_.erase(program);
  }
}

void TFairShare::Leave(ENDPOINT_ID id, const TEntry& entry) {
  LeaveProgram(id, entry);
  if (const auto user = users_.find(entry.userId); user != users_.end()) {
    user->second.erase(id);
    if (user->second.empty()) users_.erase(user);
  }
}

}  // namespace veq::kit
