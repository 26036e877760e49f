#pragma once
// The thread that posts crash-report envelopes one by one, in the order they were queued, over
// its own HTTPS connection. It never logs (its failures must not turn into new reports), never
// retries, and ignores every error and answer: a report that cannot be sent is lost.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "foundation/diagnostics/sentry_endpoint.h"

namespace veq {

class TSentrySender {
 public:
  // Starts the thread. Connections time out after 3 s, answers after 5 s without data.
  explicit TSentrySender(TSentryEndpoint endpoint);
  // Stop.
  ~TSentrySender();
  TSentrySender(const TSentrySender&) = delete;
  TSentrySender& operator=(const TSentrySender&) = delete;

  // Queues one envelope. When 64 are waiting it waits up to 50 ms for room, then drops the
  // envelope and answers false; after Stop every envelope is dropped.
  bool Enqueue(std::string envelope);
  // True once nothing is queued or being posted, false when that takes longer than `timeoutMs`.
  bool WaitIdle(int timeoutMs);
  // Tells the thread to stop, aborting a post in flight, and joins it; what is still queued is
  // discarded. Safe to call more than once.
  void Stop();

 private:
  void Execute(std::stop_token stop);

  const TSentryEndpoint endpoint_;
  std::mutex lock_;
  std::condition_variable_any changed_;  // an envelope queued or taken, the sender idle
  std::deque<std::string> queue_;
  int pending_ = 0;  // envelopes queued or in flight
  bool stopped_ = false;
  std::jthread thread_;
};

}  // namespace veq
