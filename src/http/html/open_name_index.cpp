#include "http/html/open_name_index.h"

#include <random>

namespace veq {
namespace {

std::uint64_t ProcessSeed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  return seed;
}

}  // namespace

std::size_t TOpenNameIndex::TSeededHash::operator()(std::string_view name) const noexcept {
  // FNV-1a from the seed, then a full mix so that every bit of the state reaches the low bits
  // the table uses.
  std::uint64_t hash = ProcessSeed();
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return static_cast<std::size_t>(hash);
}

void TOpenNameIndex::Pop(const std::string& name) {
  const auto found = indices_.find(name);
  if (found == indices_.end() || found->second.empty()) return;
  found->second.pop_back();
  if (!found->second.empty()) return;
  // A page of ever new names must not grow the table without end.
  if (++emptied_ > 64 && 2 * emptied_ > indices_.size()) {
    std::erase_if(indices_, [](const auto& entry) { return entry.second.empty(); });
    emptied_ = 0;
  }
}

}  // namespace veq
