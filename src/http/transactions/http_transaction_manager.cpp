#include "http/transactions/http_transaction_manager.h"

#include <utility>

namespace veq {

THttpTransactionManager::THttpTransactionManager(TTransactionClock clock)
    : clock_(std::move(clock)) {}

std::string THttpTransactionManager::Key(int streamId, std::int64_t connectionId) {
  return std::to_string(connectionId) + ':' + std::to_string(streamId);
}

IHttpTransactionPtr THttpTransactionManager::CreateTransaction(int streamId,
                                                               std::int64_t connectionId) {
  std::string key = Key(streamId, connectionId);
  std::lock_guard guard(lock_);
  IHttpTransactionPtr& slot = transactions_[std::move(key)];
  if (!slot) slot = std::make_shared<THttpTransaction>(streamId, connectionId, clock_);
  return slot;
}

IHttpTransactionPtr THttpTransactionManager::FindTransaction(int streamId,
                                                             std::int64_t connectionId) {
  const std::string key = Key(streamId, connectionId);
  std::lock_guard guard(lock_);
  const auto found = transactions_.find(key);
  return found != transactions_.end() ? found->second : nullptr;
}

void THttpTransactionManager::RemoveTransaction(int streamId, std::int64_t connectionId) {
  const std::string key = Key(streamId, connectionId);
  IHttpTransactionPtr removed;
  std::lock_guard guard(lock_);
  removed = RemoveLocked(key);
}

void THttpTransactionManager::CleanupConnectionTransactions(std::int64_t connectionId) {
  // The colon keeps connection 1 from taking the keys of connection 12.
  const std::string prefix = std::to_string(connectionId) + ':';
  std::vector<IHttpTransactionPtr> removed;
  std::lock_guard guard(lock_);
  std::vector<std::string> keys;
  for (auto it = transactions_.lower_bound(prefix);
       it != transactions_.end() && it->first.starts_with(prefix); ++it) {
    keys.push_back(it->first);
  }
  removed = RemoveKeysLocked(keys);
}

void THttpTransactionManager::CleanupTimedOutTransactions(std::int64_t timeoutSeconds) {
  std::vector<IHttpTransactionPtr> removed;
  std::lock_guard guard(lock_);
  std::vector<std::string> keys;
  for (const auto& [key, transaction] : transactions_) {
    if (timeoutSeconds == 0) {
      keys.push_back(key);
      continue;
    }
    const std::int64_t limit =
        transaction->GetStreamEditor() ? kStreamEditorTimeoutSeconds : timeoutSeconds;
    if (transaction->HasTimedOut(limit)) keys.push_back(key);
  }
  removed = RemoveKeysLocked(keys);
}

int THttpTransactionManager::TransactionCount() {
  std::lock_guard guard(lock_);
  return static_cast<int>(transactions_.size());
}

IHttpTransactionPtr THttpTransactionManager::RemoveLocked(const std::string& key) {
  const auto found = transactions_.find(key);
  if (found == transactions_.end()) return nullptr;
  found->second->SetStreamEditor(nullptr);
  IHttpTransactionPtr removed = std::move(found->second);
  transactions_.erase(found);
  return removed;
}

std::vector<IHttpTransactionPtr> THttpTransactionManager::RemoveKeysLocked(
    const std::vector<std::string>& keys) {
  std::vector<IHttpTransactionPtr> removed;
  for (const std::string& key : keys) {
    if (IHttpTransactionPtr transaction = RemoveLocked(key))
      removed.push_back(std::move(transaction));
  }
  return removed;
}

}  // namespace veq
