/*
 * Runs the lists' scanners one after another and keeps two parallel arrays, the ids of the lists
 * reached and their bases. Scan fills these as it goes; the getters add a base to the current rule
 * index, and ToListIndex reverses that sum. With texts of 100 and 50 characters the bases are 0
 * and 100, so offset 20 of the second list is storage index 120.
 */
#include "engine/storage/rule_storage_scanner.h"

#include <string>

#include "foundation/exceptions.h"

namespace veq {

TRuleStorageScanner::TRuleStorageScanner(std::vector<IRuleScannerPtr> scanners)
    : scanners_(std::move(scanners)) {
  listIds_.reserve(scanners_.size());
  listBases_.reserve(scanners_.size());
}

void TRuleStorageScanner::Register(int listId) {
  listIds_.push_back(listId);
  listBases_.push_back(total_);
}

bool TRuleStorageScanner::Scan() {
  const int count = static_cast<int>(scanners_.size());
  if (count == 0) return false;
  // The first list is registered on the first Scan, not in the constructor, so until then there is
  // no current line and no base.
  if (!current_) {
    currentIndex_ = 0;
    current_ = scanners_.front();
    Register(current_->GetListId());
  }
  while (currentIndex_ < count) {
    if (current_->Scan()) return true;
    // The finished list's length must be added before the next list is registered, since Register
    // takes `total_` as the new base.
    total_ += current_->GetDataLength();
    ++currentIndex_;
    if (currentIndex_ < count) {
      current_ = scanners_[static_cast<std::size_t>(currentIndex_)];
      Register(current_->GetListId());
    }
  }
  // `current_` still points to the last scanner here, so a further Scan returns false without
  // registering anything again.
  return false;
}

int TRuleStorageScanner::BaseOf(int listId) const {
  for (std::size_t i = 0; i < listIds_.size(); ++i) {
    if (listIds_[i] == listId) return listBases_[i];
  }
  throw VeqRulesException("listId " + std::to_string(listId) + " not found in the storage");
}

IIndexedStorageRulePartsPtr TRuleStorageScanner::GetRuleParts() const {
  if (!current_) return nullptr;
  const IIndexedRulePartsPtr parts = current_->GetRuleParts();
  if (!parts) return nullptr;
  return std::make_shared<const TIndexedStorageRuleParts>(
      parts->GetRuleParts(), BaseOf(parts->GetFilterListId()) + parts->GetRuleIndex(),
      parts->GetFilterListId());
}

const TRuleParts* TRuleStorageScanner::LendRuleParts(int& storageIndex) const {
  const TRuleParts* parts = current_ ? current_->LendRuleParts() : nullptr;
  // The current list is the last one registered: no search by its id for every line.
  if (parts) storageIndex = listBases_.back() + current_->GetRuleIndex();
  return parts;
}

IIndexedStorageRulePtr TRuleStorageScanner::GetRule() const {
  if (!current_) return nullptr;
  const IIndexedRulePartsPtr parts = current_->GetRuleParts();
  const IIndexedRulePtr rule = current_->GetRule();
  if (!rule) return nullptr;
  const int listId = parts ? parts->GetFilterListId() : rule->GetRule()->GetFilterListId();
  return std::make_shared<const TIndexedStorageRule>(rule->GetRule(),
                                                     BaseOf(listId) + rule->GetRuleIndex());
}

// Each list but the last owns the range from its base up to the next base, exclusive. With bases 0
// and 100, index 99 is offset 99 of the first list and 100 is offset 0 of the second. A list with
// an empty text shares its base with the next one, so its range is empty and it is passed over.
// The last registered list takes whatever remains, as no upper bound is known for it.
std::pair<int, int> TRuleStorageScanner::ToListIndex(int storageIndex) const {
  const std::size_t n = listIds_.size();
  if (n == 0) return {0, storageIndex};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (listBases_[i] <= storageIndex && listBases_[i + 1] > storageIndex) {
      return {listIds_[i], storageIndex - listBases_[i]};
    }
  }
  return {listIds_[n - 1], storageIndex - listBases_[n - 1]};
}

}  // namespace veq
