#include "tests/kit/protocol/tls_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tests/support/loopback_accept_loop.h"
#include "tests/support/test_certificates.h"

namespace veq::test {
namespace {

constexpr long kOriginDay = 24 * 60 * 60;

TestCert LeafFor(EVP_PKEY* key, const std::string& host, X509* issuer, EVP_PKEY* issuerKey,
                 long notBefore, long notAfter) {
  const std::string san = "DNS:" + host;
  return NewTestCert(key, host.c_str(), issuer, issuerKey,
                     {{NID_basic_constraints, "CA:FALSE"},
                      {NID_key_usage, "critical,digitalSignature"},
                      {NID_ext_key_usage, "serverAuth"},
                      {NID_subject_alt_name, san.c_str()}},
                     7, notBefore, notAfter);
}

}  // namespace

int SelectHttp11(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                 unsigned int inLength, void*) {
  static const unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outLength, kHttp11, sizeof kHttp11, in, inLength) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

struct TestAuthority::Impl {
  TestKey key = NewTestKey();
  TestCert cert =
      NewTestCert(key.get(), "Tessaline Test CA", nullptr, key.get(), TestCaExtensions(), 1);
};

TestAuthority::TestAuthority(const std::string& folder)
    : impl_(std::make_unique<Impl>()), pemFile_(folder + "test-ca.pem") {
  WritePemCert(pemFile_, impl_->cert.get());
}

TestAuthority::~TestAuthority() = default;

struct TlsOrigin::Impl {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_server_method()),
                                                            SSL_CTX_free};
  std::atomic<int> resumed{0};
  std::atomic<bool> keepOpen{false};
  mutable std::mutex lock;
  std::string answer;   // under lock; in place of the 200 when set
  std::string unasked;  // under lock
  std::string later;    // under lock
  // Last, so that it stops before the context goes.
  std::unique_ptr<LoopbackAcceptLoop> loop;

  void Serve(int fd) {
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(context.get());
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      if (SSL_session_reused(ssl) == 1) ++resumed;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, n);
      }
      const bool open = keepOpen;
      std::unique_lock guard(lock);
      const std::string response =
          !answer.empty() ? answer
                          : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body().size()) +
                                (open ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + Body();
      const std::string extra = unasked;
      guard.unlock();
      SSL_write(ssl, response.data(), static_cast<int>(response.size()));
      if (!extra.empty()) SSL_write(ssl, extra.data(), static_cast<int>(extra.size()));
      for (int n = 0; open && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
        guard.lock();
        later.append(buffer, static_cast<std::size_t>(n));
        guard.unlock();
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }
};

TlsOrigin::TlsOrigin(const TestAuthority& authority, OriginCert kind, const std::string& host)
    : impl_(std::make_unique<Impl>()) {
  const TestKey key = NewTestKey();
  EVP_PKEY* caKey = authority.impl_->key.get();
  X509* ca = authority.impl_->cert.get();
  TestCert cert;
  switch (kind) {
    case OriginCert::Valid:
      cert = LeafFor(key.get(), host, ca, caKey, -kOriginDay, 30 * kOriginDay);
      break;
    case OriginCert::Expired:
      cert = LeafFor(key.get(), host, ca, caKey, -30 * kOriginDay, -kOriginDay);
      break;
    case OriginCert::EndsSoon:
      cert = LeafFor(key.get(), host, ca, caKey, -kOriginDay, 30);
      break;
    case OriginCert::SelfSigned:
      cert = LeafFor(key.get(), host, nullptr, key.get(), -kOriginDay, 30 * kOriginDay);
      break;
    case OriginCert::OtherName:
      cert = LeafFor(key.get(), "other.test.example", ca, caKey, -kOriginDay, 30 * kOriginDay);
      break;
  }
  SSL_CTX* context = impl_->context.get();
  if (context == nullptr || SSL_CTX_use_certificate(context, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
    throw std::runtime_error("TLS origin: certificate set-up failed");
  }
  SSL_CTX_set_alpn_select_cb(context, SelectHttp11, nullptr);
  impl_->loop = std::make_unique<LoopbackAcceptLoop>(
      "TLS origin", [impl = impl_.get()](int fd) { impl->Serve(fd); });
}

TlsOrigin::~TlsOrigin() = default;

int TlsOrigin::Resumed() const { return impl_->resumed; }

void TlsOrigin::KeepConnectionsOpen() { impl_->keepOpen = true; }

void TlsOrigin::SpeakAfterAnswer(std::string bytes) {
  std::lock_guard guard(impl_->lock);
  impl_->unasked = std::move(bytes);
  impl_->keepOpen = true;
}

void TlsOrigin::AnswerWith(std::string bytes) {
  std::lock_guard guard(impl_->lock);
  impl_->answer = std::move(bytes);
  impl_->keepOpen = true;
}

std::string TlsOrigin::Later() const {
  std::lock_guard guard(impl_->lock);
  return impl_->later;
}

std::uint16_t TlsOrigin::Port() const { return impl_->loop->Port(); }

void WriteOriginFiles(const TestAuthority& authority, const std::string& host,
                      const std::string& certFile, const std::string& keyFile) {
  const TestKey key = NewTestKey();
  const TestCert cert = LeafFor(key.get(), host, authority.impl_->cert.get(),
                                authority.impl_->key.get(), -kOriginDay, 30 * kOriginDay);
  WritePemCert(certFile, cert.get());
  WritePemKey(keyFile, key.get());
}

}  // namespace veq::test
