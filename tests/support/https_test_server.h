#pragma once
// A loopback HTTPS server for client tests: on 127.0.0.1, a port of the system's choosing, with
// a certificate for 127.0.0.1 and localhost from a test certificate authority made when the
// server starts. It records every request and answers "200 OK" with an empty JSON object, or,
// stalling, reads the request and never answers. A scripted server answers each request with
// what its handler returns instead, over TLS or plain HTTP. One connection at a time, or, for a
// browser that opens connections it may never use, each on a thread of its own; closed after
// each answer.

#include <functional>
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

// A scripted answer: the status line, the headers in order (Content-Length, unless given, and
// "Connection: close" follow them) and the body.
struct HttpResponse {
  int Status = 200;
  std::string Reason = "OK";
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
};

class HttpsTestServer {
 public:
  enum class Mode { Answer, Stall };
  enum class Transport { Tls, Plain };
  enum class Connections { OneAtATime, Concurrent };
  // Called on the server's thread (a connection's own when concurrent), after the request is
  // recorded.
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpsTestServer(Mode mode = Mode::Answer);
  HttpsTestServer(Transport transport, Handler handler,
                  Connections connections = Connections::OneAtATime);
  // Stops the server, ending a stalled connection.
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // "127.0.0.1:<port>".
  std::string Host() const;
  // "https://127.0.0.1:<port>", or "http://..." for a plain server.
  std::string BaseUrl() const;
  // PEM file of the test certificate authority, for the client to trust (empty when plain).
  const std::string& CaFile() const;
  // The requests read so far, in order.
  std::vector<HttpRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veq::test
