#pragma once
// A loopback HTTPS server for client tests: on 127.0.0.1, a port of the system's choosing, with
// a certificate for 127.0.0.1 and localhost from a test certificate authority made when the
// server starts. It records every request and answers "200 OK" with an empty JSON object, or,
// stalling, reads the request and never answers. One connection at a time, closed after each
// answer.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veq::test {

struct HttpRequest {
  std::string Method;
  std::string Target;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;

  // The first value of the header, the name compared without regard to ASCII case.
  std::string Header(std::string_view name) const;
};

class HttpsTestServer {
 public:
  enum class Mode { Answer, Stall };

  explicit HttpsTestServer(Mode mode = Mode::Answer);
  // Stops the server, ending a stalled connection.
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // "127.0.0.1:<port>".
  std::string Host() const;
  // PEM file of the test certificate authority, for the client to trust.
  const std::string& CaFile() const;
  // The requests read so far, in order.
  std::vector<HttpRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veq::test
