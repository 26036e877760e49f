#pragma once
// The table of live transactions, keyed by "<connection id>:<stream id>" (stream 0 for HTTP/1).
// Kit threads create, find and remove transactions at once; every operation holds the table's
// lock for its whole run. Lock order: the table's lock before a transaction's, never the reverse.
// Removing a transaction drops its stream editor first, which breaks the editor's hold on it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/transactions/http_transaction.h"

namespace veq {

class IHttpTransactionManager {
 public:
  virtual ~IHttpTransactionManager() = default;

  // The transaction under the key, made when there is none (so a second request on an HTTP/1
  // connection gets the first one's object, which its SetRequest resets).
  virtual IHttpTransactionPtr CreateTransaction(int streamId, std::int64_t connectionId) = 0;
  // Null when there is none.
  virtual IHttpTransactionPtr FindTransaction(int streamId, std::int64_t connectionId) = 0;
  virtual void RemoveTransaction(int streamId, std::int64_t connectionId) = 0;
  // Every stream of the connection.
  virtual void CleanupConnectionTransactions(std::int64_t connectionId) = 0;
  // The transactions idle for more than `timeoutSeconds`, or 300 s while a stream editor is
  // set; every one with timeout 0.
  virtual void CleanupTimedOutTransactions(std::int64_t timeoutSeconds) = 0;
  virtual int TransactionCount() = 0;
};

using IHttpTransactionManagerPtr = std::shared_ptr<IHttpTransactionManager>;

class THttpTransactionManager final : public IHttpTransactionManager {
 public:
  // The idle limit of a transaction whose body is being edited as it streams.
  static constexpr std::int64_t kStreamEditorTimeoutSeconds = 300;

  // The clock goes to every transaction made here; empty: the system clock.
  explicit THttpTransactionManager(TTransactionClock clock = {});

  IHttpTransactionPtr CreateTransaction(int streamId, std::int64_t connectionId) override;
  IHttpTransactionPtr FindTransaction(int streamId, std::int64_t connectionId) override;
  void RemoveTransaction(int streamId, std::int64_t connectionId) override;
  void CleanupConnectionTransactions(std::int64_t connectionId) override;
  void CleanupTimedOutTransactions(std::int64_t timeoutSeconds) override;
  int TransactionCount() override;

 private:
  static std::string Key(int streamId, std::int64_t connectionId);
  // Removes the key's transaction, its stream editor dropped first, and answers it (null when
  // there is none); the lock is held, and the caller frees the answer after it.
  IHttpTransactionPtr RemoveLocked(const std::string& key);
  // RemoveLocked for each key. The callers free what it answers after the lock, so a transaction's
  // last reference (and the kit objects of its messages) never goes under it.
  std::vector<IHttpTransactionPtr> RemoveKeysLocked(const std::vector<std::string>& keys);

  const TTransactionClock clock_;
  std::mutex lock_;
  // Ordered: a connection's keys ("<connection>:<stream>") lie together, found without a scan of
  // every connection's.
  std::map<std::string, IHttpTransactionPtr> transactions_;
};

}  // namespace veq
