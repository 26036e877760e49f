#pragma once
// TCosmeticRuleView, one list of a cosmetic result as its readers walk it: the rules an engine
// shares between all its pages, less the positions this page leaves out, then the rules appended
// to this result alone. Reading it copies no rule and touches no reference count. A view is
// valid while the result it came from lives and is not appended to.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/cosmetic/cosmetic_rule_interface.h"

namespace veq {

using TCosmeticRuleList = std::vector<ICosmeticRulePtr>;
// Positions in a shared list, ascending.
using TRulePositions = std::vector<std::uint32_t>;

class TCosmeticRuleView {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ICosmeticRulePtr;
    using difference_type = std::ptrdiff_t;
    using pointer = const ICosmeticRulePtr*;
    using reference = const ICosmeticRulePtr&;

    const_iterator() = default;
    reference operator*() const {
      return at_ < view_->SharedSize() ? (*view_->shared_)[at_]
                                       : (*view_->own_)[at_ - view_->SharedSize()];
    }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++at_;
      SkipLeftOut();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class TCosmeticRuleView;
    const_iterator(const TCosmeticRuleView* view, std::size_t at, std::size_t skip)
        : view_(view), at_(at), skip_(skip) {
      SkipLeftOut();
    }
    void SkipLeftOut() {
      const TRulePositions* leftOut = view_->leftOut_;
      while (leftOut != nullptr && skip_ < leftOut->size() && (*leftOut)[skip_] == at_) {
        ++at_;
        ++skip_;
      }
    }

    const TCosmeticRuleView* view_ = nullptr;
    std::size_t at_ = 0;    // over the shared list, then the own one
    std::size_t skip_ = 0;  // the next left-out position not yet passed
  };

  // The result's own rules alone.
  TCosmeticRuleView(const TCosmeticRuleList& own) : own_(&own) {}  // NOLINT: a list is a view
  // `shared` less `leftOut` (either may be null), then `own`.
  TCosmeticRuleView(const TCosmeticRuleList* shared, const TRulePositions* leftOut,
                    const TCosmeticRuleList& own)
      : shared_(shared), leftOut_(leftOut), own_(&own) {}

  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const {
    return {this, SharedSize() + own_->size(), leftOut_ ? leftOut_->size() : 0};
  }
  std::size_t size() const {
    return SharedSize() - (leftOut_ ? leftOut_->size() : 0) + own_->size();
  }
  bool empty() const { return size() == 0; }
  // A list of its own, for a reader that keeps or changes it.
  TCosmeticRuleList ToList() const { return {begin(), end()}; }

 private:
  std::size_t SharedSize() const { return shared_ ? shared_->size() : 0; }

  const TCosmeticRuleList* shared_ = nullptr;
  const TRulePositions* leftOut_ = nullptr;
  const TCosmeticRuleList* own_;
};

}  // namespace veq
