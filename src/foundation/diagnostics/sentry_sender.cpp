#include "foundation/diagnostics/sentry_sender.h"

#include <curl/curl.h>
#include <signal.h>

#include <chrono>
#include <memory>

#include "foundation/net/curl_init.h"

namespace veq {
namespace {

constexpr std::size_t kQueueDepth = 64;
constexpr auto kPushTimeout = std::chrono::milliseconds(50);
constexpr long kConnectTimeoutMs = 3000;
constexpr long kResponseTimeoutSeconds = 5;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlHeaders = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Called by libcurl while it waits; a non-zero answer aborts the post.
int AbortWhenStopping(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

TSentrySender::TSentrySender(TSentryEndpoint endpoint) : endpoint_(std::move(endpoint)) {
  InitCurlOnce();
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
    pending_ -= static_cast<int>(queue_.size());
    queue_.clear();
  }
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  changed_.notify_all();
}

void TSentrySender::Execute(std::stop_token stop) {
  // A write to a connection the server has closed must fail, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  CurlHeaders headers(nullptr, &curl_slist_free_all);
  // "Expect:" spares the 100-continue round trip before the body.
  for (const char* header : {"Content-Type: application/x-sentry-envelope", "Expect:"}) {
    if (curl_slist* head = curl_slist_append(headers.get(), header)) {
      (void)headers.release();
      headers.reset(head);
    }
  }
  const std::string address = endpoint_.EnvelopeAddress();
  if (curl) {
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // The answer's time-out: abort when no byte arrives for this long.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kResponseTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &DiscardBody);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopping);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
    if (!endpoint_.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, endpoint_.CaFile.c_str());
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
    if (curl) {
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(envelope.size()));
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, envelope.data());
      curl_easy_perform(curl.get());  // every failure ignored, no retry
    }
    {
      std::lock_guard lock(lock_);
      --pending_;
    }
    changed_.notify_all();
  }
}

}  // namespace veq
