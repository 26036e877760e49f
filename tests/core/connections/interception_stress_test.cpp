// Kit threads at once on one adapter and one transaction table: connections made, found, filled,
// closed and cleared while their texts are written and read; transactions created, found,
// given requests, contexts and editors, removed and swept. Run under the sanitizers (ASan in CI,
// the tsan preset by hand); the checks at the end only catch lost or mixed-up entries.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/connections/nfsdk_adapter.h"
#include "http/transactions/http_transaction_manager.h"
#include "tests/core/connections/adapter_kit.h"
#include "tests/http/kit_objects.h"
#include "tests/http/transactions/fake_clock.h"

namespace veq {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 1500;
constexpr ENDPOINT_ID kIds = 24;  // few enough that threads meet on the same ids

// Handles data by writing and reading the connection's texts and flags, as the HTTP adapter does
// when a TLS handshake or an HTTP object passes.
class TextAdapter final : public TNFSDKAdapter {
 protected:
  bool ProcessDataAvailable(PFObject*, const IConnectionPtr& connection, ENDPOINT_ID id) override {
    const std::string before = connection->GetTLSHostname();
    connection->SetTLSHostname("h" + std::to_string(id) + ".stress.test");
    if (before.empty()) connection->SetIsSecure(true);
    connection->SetIsHttp2(id % 2 == 0);
    return connection->IsConnectionTo("stress.test");
  }
  int ProcessPartDataAvailable(PFObject*, const IConnectionPtr& connection, ENDPOINT_ID) override {
    connection->SetIsHttp(true);
    const std::string info = connection->GetConnectionInfo();
    const std::string host = connection->GetRemoteHostAndPort();
    const std::string app = connection->GetAppFilename() + connection->GetRemoteAddress();
    return info.empty() || host.empty() || app.empty() ? PF_PART_BLOCK : PF_PART_BYPASS;
  }
};

TEST(InterceptionStressTest, SixteenKitThreads) {
  test::AdapterKit kit;
  kit.SetProcess(4242, u"/usr/bin/chromium");
  TextAdapter adapter;
  THttpTransactionManager manager;
  const IHttpMessagePtr requests[] = {
      test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET /a.js HTTP/1.1\r\n",
                        "Host: cdn.test\r\nReferer: https://www.page.test/\r\n\r\n"),
      test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET / HTTP/1.1\r\n",
                        "Host: www.page.test\r\nSec-Fetch-Dest: document\r\n\r\n"),
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const ENDPOINT_ID id = static_cast<ENDPOINT_ID>((i * 7 + t) % kIds) + 1;
        const NF_TCP_CONN_INFO info = test::ConnectionRecord(
            2, 4242, 2, {10, 0, 0, static_cast<std::uint8_t>(t)}, 50000, {192, 0, 2, 1}, 443);
        const int stream = i % 3;
        const auto connectionId = static_cast<std::int64_t>(id);
        switch (i % 6) {
          case 0:
            adapter.TcpConnected(info, id);
            break;
          case 1:
            adapter.DataAvailable(nullptr, id);
            break;
          case 2:
            adapter.DataPartAvailable(nullptr, id);
            break;
          case 3:
            if (i % 300 == 3) {
              adapter.ClearConnections();
            } else {
              adapter.TcpClosed(info, id);
            }
            break;
          default:
            adapter.HasConnection(id);
            adapter.ConnectionCount();
        }

        const IHttpTransactionPtr transaction = manager.CreateTransaction(stream, connectionId);
        transaction->SetRequest(requests[(i + t) % 2]);
        transaction->SetContext(std::make_shared<TFilterContext>());
        if (i % 4 == 0) transaction->SetStreamEditor(std::make_shared<test::NullStreamEditor>());
        transaction->MarkRequestSent();
        EXPECT_FALSE(transaction->GetSourceDomain().empty());
        EXPECT_FALSE(transaction->GetURL().empty());
        transaction->GetStatusCode();
        if (const auto found = manager.FindTransaction(stream, connectionId)) {
          EXPECT_EQ(found->GetConnectionId(), connectionId);
          EXPECT_EQ(found->GetStreamId(), stream);
          if (const IFilterContextPtr context = found->GetContext()) context->GetIsIgnored();
          found->GetStreamEditor();
          found->MarkStreamActivity();
          found->HasTimedOut(60);
        }
        switch (i % 5) {
          case 0:
            manager.RemoveTransaction(stream, connectionId);
            break;
          case 1:
            manager.CleanupConnectionTransactions(connectionId);
            break;
          case 2:
            manager.CleanupTimedOutTransactions(i % 200 == 2 ? 0 : 60);
            break;
          default:
            manager.TransactionCount();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_LE(adapter.ConnectionCount(), static_cast<int>(kIds));
  EXPECT_LE(manager.TransactionCount(), static_cast<int>(kIds) * 3);
  adapter.ClearConnections();
  manager.CleanupTimedOutTransactions(0);
  EXPECT_EQ(adapter.ConnectionCount(), 0);
  EXPECT_EQ(manager.TransactionCount(), 0);
}

}  // namespace
}  // namespace veq
