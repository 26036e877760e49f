#pragma once
// A loopback HTTPS origin for the interception tests: 127.0.0.1, a port of the system's choosing,
// with a certificate for the host signed by a test certificate authority made at test time, or
// one that is expired, ends within half a minute, is self-signed or is for another name. It answers
// each request with 200 and "origin over TLS", one connection at a time on its own thread, and
// offers http/1.1 by ALPN.

#include <cstdint>
#include <memory>
#include <string>

struct ssl_st;

namespace veq::test {

// The ALPN choice of the test origins: http/1.1 (a callback for SSL_CTX_set_alpn_select_cb).
int SelectHttp11(ssl_st* ssl, const unsigned char** out, unsigned char* outLength,
                 const unsigned char* in, unsigned int inLength, void* arg);

class TestAuthority;

// The certificate and key files of a valid certificate for the host (for nghttpd).
void WriteOriginFiles(const TestAuthority& authority, const std::string& host,
                      const std::string& certFile, const std::string& keyFile);

// A certificate authority made at test time; its PEM file is what the kit trusts in addition.
class TestAuthority {
 public:
  explicit TestAuthority(const std::string& folder);
  ~TestAuthority();
  const std::string& PemFile() const { return pemFile_; }

 private:
  friend class TlsOrigin;
  friend void WriteOriginFiles(const TestAuthority&, const std::string&, const std::string&,
                               const std::string&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string pemFile_;
};

enum class OriginCert { Valid, Expired, EndsSoon, SelfSigned, OtherName };

class TlsOrigin {
 public:
  TlsOrigin(const TestAuthority& authority, OriginCert kind, const std::string& host);
  ~TlsOrigin();
  TlsOrigin(const TlsOrigin&) = delete;
  TlsOrigin& operator=(const TlsOrigin&) = delete;

  std::uint16_t Port() const;
  static std::string Body() { return "origin over TLS"; }
  // How many handshakes resumed an earlier session.
  int Resumed() const;
  // From now on: answers without "Connection: close" and keeps each connection until the client
  // ends it (or 10 s pass).
  void KeepConnectionsOpen();
  // From now on: kept open, and each answer followed by these bytes in a write of their own.
  void SpeakAfterAnswer(std::string bytes);
  // From now on: kept open, and each request answered with these bytes instead.
  void AnswerWith(std::string bytes);
  // What came on a kept connection after its first request.
  std::string Later() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veq::test
