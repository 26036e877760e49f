#pragma once
// A libcurl easy handle set up with the transport policy every outgoing request of the system
// follows, for the download client and the crash-report sender alike: http and https only,
// also for a redirect (libcurl follows none: a caller that does checks each address itself);
// TLS 1.2 or later with the peer's certificate and name checked; no signals from libcurl; and
// the caller's time-outs. Callers add what is theirs (method, headers, body, callbacks) on the
// raw handle.
//
// Used inside foundation only: keep this header, and libcurl's, out of public headers.

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

namespace veq {

// libcurl's process-wide set-up, done once; safe to call from several threads. Handles call it
// themselves; call it before any other libcurl object (a share) is made. A failure shows later
// as failed transfers.
void InitCurlOnce();

struct TCurlTransport {
  std::chrono::milliseconds ConnectTimeout{0};
  // An exchange is aborted when the server sends nothing for this long, whatever the total time.
  std::chrono::seconds SilenceTimeout{0};
  // PEM file of the certificate authorities to trust; empty: the system's trust store.
  std::string CaFile;
};

class TCurlHandle {
 public:
  // Check Valid() before use.
  explicit TCurlHandle(const TCurlTransport& transport);
  ~TCurlHandle();
  TCurlHandle(const TCurlHandle&) = delete;
  TCurlHandle& operator=(const TCurlHandle&) = delete;

  // False when libcurl could not make a handle.
  bool Valid() const { return curl_ != nullptr; }
  CURL* Get() const { return curl_; }
  // Replaces the request headers: "Name: value" lines, sent in this order; "Name:" drops a
  // header libcurl would add.
  void SetHeaders(const std::vector<std::string>& lines);
  // curl_easy_perform. A write to a connection the server has closed fails instead of ending
  // the process: SIGPIPE stays blocked on the calling thread meanwhile.
  CURLcode Perform();

 private:
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
};

}  // namespace veq
