#include "foundation/net/curl_handle.h"

#include <signal.h>
#include <time.h>

namespace veq {
namespace {

constexpr const char* kProtocols = "http,https";

// SIGPIPE stays blocked on the calling thread while the guard lives; one raised meanwhile is
// taken before the thread's mask is restored.
class TSigpipeGuard {
 public:
  TSigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~TSigpipeGuard() {
    if (sigismember(&old_, SIGPIPE) == 1) return;
    const timespec now{};
    while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  TSigpipeGuard(const TSigpipeGuard&) = delete;
  TSigpipeGuard& operator=(const TSigpipeGuard&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
};

}  // namespace

void InitCurlOnce() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

TCurlHandle::TCurlHandle(const TCurlTransport& transport) {
  InitCurlOnce();
  curl_ = curl_easy_init();
  if (curl_ == nullptr) return;
  CURL* c = curl_;
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transport.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, transport.CaFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(transport.ConnectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(transport.SilenceTimeout.count()));
}

TCurlHandle::~TCurlHandle() {
  // Closing a kept connection may still write to it (a TLS close notice).
  const TSigpipeGuard guard;
  curl_easy_cleanup(curl_);
  curl_slist_free_all(headers_);
}

void TCurlHandle::SetHeaders(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    if (curl_slist* head = curl_slist_append(list, line.c_str())) list = head;
  }
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  curl_slist_free_all(headers_);
  headers_ = list;
}

CURLcode TCurlHandle::Perform() {
  const TSigpipeGuard guard;
  return curl_easy_perform(curl_);
}

}  // namespace veq
