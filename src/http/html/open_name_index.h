#pragma once
// TOpenNameIndex: where the innermost open element of each tag name sits on the stack, so that an
// end tag is matched in constant time however deep the page nests. The names hash with a seed
// drawn once per process, so a page cannot choose names that all fall on one slot.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veq {

class TOpenNameIndex {
 public:
  // An element of the name opened at `index`, inside every one added before.
  void Push(const std::string& name, std::int32_t index) { indices_[name].push_back(index); }
  // The innermost element of the name closed.
  void Pop(const std::string& name);
  // The stack index of the innermost open element of the name; -1 for none.
  std::int32_t Innermost(std::string_view name) const {
    const auto found = indices_.find(name);
    return found == indices_.end() || found->second.empty() ? -1 : found->second.back();
  }
  void Clear() noexcept { indices_.clear(); }

 private:
  struct TSeededHash {
    using is_transparent = void;  // looked up by string_view
    std::size_t operator()(std::string_view name) const noexcept;
  };

  // Names with no open element stay until they may outnumber the live ones.
  std::unordered_map<std::string, std::vector<std::int32_t>, TSeededHash, std::equal_to<>> indices_;
  std::size_t emptied_ = 0;  // names left without an open element since the last sweep
};

}  // namespace veq
