/*
 * Exercises the table that maps a connection and stream to one shared transaction: creation,
 * lookup, removal of one entry or a whole connection, and the idle sweep. Each test gets a fresh
 * manager that reads the fixture's fake clock, so idle time passes only when a test advances it.
 * Ownership is shared with callers, so tests hold pointers to compare identity and weak pointers
 * to see when an object really dies.
 */
#include "http/transactions/http_transaction_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "tests/http/transactions/fake_clock.h"

namespace veq {
namespace {

class HttpTransactionManagerTest : public ::testing::Test {
 protected:
  // Must stay declared before manager_: members are built in this order, and the manager's clock
  // function captures a pointer to this object.
  test::FakeClock clock_;
  THttpTransactionManager manager_{clock_.Clock()};
};

TEST_F(HttpTransactionManagerTest, OneTransactionPerConnectionAndStream) {
  const IHttpTransactionPtr http1 = manager_.CreateTransaction(0, 1234);
  const IHttpTransactionPtr stream5 = manager_.CreateTransaction(5, 1234);
  ASSERT_NE(http1, nullptr);
  EXPECT_NE(http1, stream5);
  EXPECT_EQ(manager_.CreateTransaction(0, 1234), http1);  // a second request gets the same one
  EXPECT_EQ(manager_.FindTransaction(0, 1234), http1);
  EXPECT_EQ(manager_.FindTransaction(5, 1234), stream5);
  EXPECT_EQ(stream5->GetStreamId(), 5);
  EXPECT_EQ(stream5->GetConnectionId(), 1234);
  EXPECT_EQ(manager_.FindTransaction(0, 5), nullptr);  // "5:0", not "1234:5" turned round
  EXPECT_EQ(manager_.TransactionCount(), 2);

  manager_.RemoveTransaction(0, 1234);
  manager_.RemoveTransaction(0, 1234);  // gone already: nothing happens
  EXPECT_EQ(manager_.FindTransaction(0, 1234), nullptr);
  EXPECT_EQ(manager_.TransactionCount(), 1);
  EXPECT_EQ(http1->GetConnectionId(), 1234);  // a holder keeps using it
}

// Connection 1 is a textual prefix of 12, so matching keys by their leading digits alone would
// take both.
TEST_F(HttpTransactionManagerTest, KeysOfConnectionsThatShareDigitsStayApart) {
  const IHttpTransactionPtr one = manager_.CreateTransaction(0, 1);
  const IHttpTransactionPtr twelve = manager_.CreateTransaction(0, 12);
  EXPECT_NE(one, twelve);
  manager_.RemoveTransaction(0, 1);
  EXPECT_EQ(manager_.FindTransaction(0, 12), twelve);
  // Put back so that the connection-wide cleanup has an entry of its own to remove.
  manager_.CreateTransaction(0, 1);
  manager_.CleanupConnectionTransactions(1);
  EXPECT_EQ(manager_.FindTransaction(0, 12), twelve);
  EXPECT_EQ(manager_.TransactionCount(), 1);
}

TEST_F(HttpTransactionManagerTest, CleanupOfAConnectionTakesAllItsStreamsOnly) {
  for (const auto& [stream, connection] :
       std::vector<std::pair<int, std::int64_t>>{{0, 7}, {3, 7}, {0, 70}, {3, 77}}) {
    manager_.CreateTransaction(stream, connection);
  }
  manager_.CleanupConnectionTransactions(7);
  EXPECT_EQ(manager_.FindTransaction(0, 7), nullptr);
  EXPECT_EQ(manager_.FindTransaction(3, 7), nullptr);
  EXPECT_NE(manager_.FindTransaction(0, 70), nullptr);
  EXPECT_NE(manager_.FindTransaction(3, 77), nullptr);
  EXPECT_EQ(manager_.TransactionCount(), 2);
}

TEST_F(HttpTransactionManagerTest, IdleTransactionsGoPastTheirLimit) {
  const IHttpTransactionPtr plain = manager_.CreateTransaction(0, 1);
  const IHttpTransactionPtr edited = manager_.CreateTransaction(0, 2);
  edited->SetStreamEditor(std::make_shared<test::NullStreamEditor>());
  // The steps add up to 60, 61, 300 and 301 seconds, each swept with a limit of 60. A transaction
  // with a stream editor is given longer, and it too goes only once its limit is passed.
  const struct {
    int advance;  // seconds since the last step
    bool plainThere;
    bool editedThere;
  } steps[] = {
      {60, true, true},    // exactly the limit
      {1, false, true},    // one second past it
      {239, false, true},  // 300 s idle with an editor
      {1, false, false},   // 301 s
  };
  int elapsed = 0;
  for (const auto& step : steps) {
    elapsed += step.advance;
    SCOPED_TRACE(elapsed);
    clock_.Advance(step.advance);
    manager_.CleanupTimedOutTransactions(60);
    // Lookups must not count as activity: if this one at 60 s restarted the idle time, the entry
    // would still be there at 61 s.
    EXPECT_EQ(manager_.FindTransaction(0, 1) != nullptr, step.plainThere);
    EXPECT_EQ(manager_.FindTransaction(0, 2) != nullptr, step.editedThere);
  }
}

TEST_F(HttpTransactionManagerTest, StreamActivityKeepsATransaction) {
  const IHttpTransactionPtr transaction = manager_.CreateTransaction(0, 1);
  clock_.Advance(50);
  // Activity at 50 s restarts the idle time, so the sweep at 100 s sees 50 s idle, below the limit
  // of 60.
  transaction->MarkStreamActivity();
  clock_.Advance(50);
  manager_.CleanupTimedOutTransactions(60);
  EXPECT_EQ(manager_.TransactionCount(), 1);
}

TEST_F(HttpTransactionManagerTest, TimeoutZeroTakesEveryTransaction) {
  manager_.CreateTransaction(0, 1);
  manager_.CreateTransaction(1, 2)->SetStreamEditor(std::make_shared<test::NullStreamEditor>());
  // The clock has not moved, so nothing is idle for more than 0 s; a timeout of zero still empties
  // the table, editors or not.
  manager_.CleanupTimedOutTransactions(0);
  EXPECT_EQ(manager_.TransactionCount(), 0);
}

// An editor holds its transaction, as the HTML stream editor does: removal must break that ring,
// for every way a transaction leaves the table.
TEST_F(HttpTransactionManagerTest, RemovalDropsTheStreamEditorFirst) {
  const struct {
    const char* name;
    void (*remove)(THttpTransactionManager&);
  } ways[] = {
      {"remove", [](THttpTransactionManager& m) { m.RemoveTransaction(4, 9); }},
      {"connection", [](THttpTransactionManager& m) { m.CleanupConnectionTransactions(9); }},
      {"sweep", [](THttpTransactionManager& m) { m.CleanupTimedOutTransactions(0); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    std::weak_ptr<IHttpTransaction> transaction;
    std::weak_ptr<IStreamEditor> editorRef;
    {
      const auto editor = std::make_shared<test::NullStreamEditor>();
      // Editor and transaction now own each other. When the block ends, the local pointer goes and
      // only the table and this ring keep them alive.
      editor->transaction = manager_.CreateTransaction(4, 9);
      editor->transaction->SetStreamEditor(editor);
      transaction = editor->transaction;
      editorRef = editor;
    }
    // Shows that leaving the block freed nothing, so the expiry checked below is the work of the
    // removal.
    ASSERT_FALSE(transaction.expired());
    way.remove(manager_);
    EXPECT_TRUE(editorRef.expired());
    EXPECT_TRUE(transaction.expired());
  }
}

}  // namespace
}  // namespace veq
