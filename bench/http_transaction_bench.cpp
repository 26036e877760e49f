// The transaction table on the path of every filtered message: a request creates its
// transaction, the response finds it, the end of the exchange removes it. Threads share one
// table that already holds a few hundred live transactions, as a busy browser's would.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "http/transactions/http_transaction_manager.h"

namespace {

constexpr std::int64_t kLiveConnections = 256;

veq::THttpTransactionManager& Table() {
  static veq::THttpTransactionManager table;
  return table;
}

void BM_CreateFindRemove(benchmark::State& state) {
  veq::THttpTransactionManager& table = Table();
  if (state.thread_index() == 0) {
    for (std::int64_t id = 1; id <= kLiveConnections; ++id) table.CreateTransaction(0, id);
  }
  // Each thread its own connections, above the live ones; HTTP/2 streams on every other one.
  std::int64_t connection = (state.thread_index() + 1) * 1'000'000;
  int stream = 0;
  for (auto _ : state) {
    ++connection;
    stream = (stream + 1) % 2;
    const veq::IHttpTransactionPtr created = table.CreateTransaction(stream, connection);
    benchmark::DoNotOptimize(table.FindTransaction(stream, connection));
    table.RemoveTransaction(stream, connection);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) table.CleanupTimedOutTransactions(0);
}
BENCHMARK(BM_CreateFindRemove)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
