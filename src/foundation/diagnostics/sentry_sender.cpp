/*
 * Passes finished envelopes from the calling threads to one worker thread, which posts them with
 * libcurl. Callers push onto a bounded queue; the worker takes the oldest envelope, posts it
 * without holding the lock and only then counts it as done. One mutex guards the queue, the count
 * and the stop flag, and one condition variable serves callers waiting for room, callers waiting
 * for idleness and the worker.
 */
#include "foundation/diagnostics/sentry_sender.h"

#include <chrono>

#include "foundation/net/curl_handle.h"

namespace veq {
namespace {

constexpr std::size_t kQueueDepth = 64;
constexpr auto kPushTimeout = std::chrono::milliseconds(50);
constexpr std::chrono::milliseconds kSendConnectTimeout(3000);
// The answer's time-out: abort when no byte arrives for this long.
constexpr std::chrono::seconds kResponseTimeout(5);

// Has to report the full size, because libcurl takes a smaller count as a write error and fails
// the transfer.
std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Called by libcurl while it waits; a non-zero answer aborts the post.
int AbortWhenStopping(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

TSentrySender::TSentrySender(TSentryEndpoint endpoint) : endpoint_(std::move(endpoint)) {
  thread_ = std::jthread([this](std::stop_token stop) { Execute(std::move(stop)); });
}

TSentrySender::~TSentrySender() { Stop(); }

bool TSentrySender::Enqueue(std::string envelope) {
  {
    std::unique_lock lock(lock_);
    if (!changed_.wait_for(lock, kPushTimeout,
                           [this] { return stopped_ || queue_.size() < kQueueDepth; }) ||
        stopped_) {
      return false;
    }
    queue_.push_back(std::move(envelope));
    ++pending_;
  }
  // Waiters with different conditions share changed_, so waking just one could pick a thread that
  // cannot proceed.
  changed_.notify_all();
  return true;
}

bool TSentrySender::WaitIdle(int timeoutMs) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return pending_ == 0; });
}

void TSentrySender::Stop() {
  {
    std::lock_guard lock(lock_);
    stopped_ = true;
    // Only queued envelopes are subtracted: with one in flight and three queued, pending_ drops
    // from 4 to 1 and Execute takes off the last. The queue is emptied before the stop request
    // because the worker's wait returns its predicate's value once stopped, and so must find
    // nothing.
    pending_ -= static_cast<int>(queue_.size());
    queue_.clear();
  }
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  changed_.notify_all();
}

void TSentrySender::Execute(std::stop_token stop) {
  TCurlHandle curl({kSendConnectTimeout, kResponseTimeout, endpoint_.CaFile});
  const std::string address = endpoint_.EnvelopeAddress();
  if (curl.Valid()) {
    CURL* c = curl.Get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // "Expect:" spares the 100-continue round trip before the body.
    curl.SetHeaders({"Content-Type: application/x-sentry-envelope", "Expect:"});
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &DiscardBody);
    // The progress callback is called only while this option is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopping);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
  }

  while (!stop.stop_requested()) {
    std::string envelope;
    {
      std::unique_lock lock(lock_);
      if (!changed_.wait(lock, stop, [this] { return !queue_.empty(); })) break;
      envelope = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();  // room in the queue
    // Without a valid handle the loop still drains the queue, so pending_ reaches 0 and WaitIdle
    // can succeed.
    if (curl.Valid()) {
      curl_easy_setopt(curl.Get(), CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(envelope.size()));
      // libcurl does not copy this buffer, so envelope must stay alive and unchanged until Perform
      // returns.
      curl_easy_setopt(curl.Get(), CURLOPT_POSTFIELDS, envelope.data());
      curl.Perform();  // every failure ignored, no retry
    }
    {
      std::lock_guard lock(lock_);
      --pending_;
    }
    changed_.notify_all();
  }
}

}  // namespace veq
