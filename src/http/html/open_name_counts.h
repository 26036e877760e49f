#pragma once
// TOpenNameCounts: how many open elements bear each tag name, so that an end tag no open element
// answers is told in constant time however deep the page nests. The names hash with a seed drawn
// once per process, so a page cannot choose names that all fall on one slot.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veq {

class TOpenNameCounts {
 public:
  void Add(const std::string& name) { ++counts_[name]; }
  void Remove(const std::string& name);
  bool Holds(const std::string& name) const {
    const auto found = counts_.find(name);
    return found != counts_.end() && found->second > 0;
  }
  void Clear() noexcept { counts_.clear(); }

 private:
  struct TSeededHash {
    std::size_t operator()(std::string_view name) const noexcept;
  };

  // Names whose count fell to 0 stay until they may outnumber the live ones.
  std::unordered_map<std::string, std::int32_t, TSeededHash> counts_;
  std::size_t zeroed_ = 0;  // counts that fell to 0 since the last sweep
};

}  // namespace veq
