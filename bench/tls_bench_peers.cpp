/*
 * A loopback TLS server and the blocking client that measures against it. The origin makes an
 * authority and a server certificate in memory, writes the authority's to a temporary file for
 * clients to load as their root, and serves one connection at a time on its own thread. Client
 * calls take over a connected socket and close it, apart from a successful resuming handshake,
 * which stays open until its session is kept. Because the server is serial, that connection must
 * end before the origin can answer another.
 */
#include "bench/tls_bench_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veq::bench {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS bench: ") + what);
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  Check(key != nullptr, "key generation");
  return key;
}

// A null issuer makes a self-signed certificate, with `issuerKey` then being its own key. The
// caller owns the result and still owns both keys, since the certificate takes its own reference
// to the public one.
X509* NewCert(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey,
              const std::vector<std::pair<int, const char*>>& extensions) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), issuer == nullptr ? 1 : 2);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30 * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // The subject has to be set by now, as a self-signed certificate copies its issuer name from it.
  X509_set_issuer_name(cert, X509_get_subject_name(issuer != nullptr ? issuer : cert));
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    // A copy is added, so the extension is still ours to free.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Last, because the signature covers every field set above.
  Check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

}  // namespace

struct TlsBenchOrigin::Impl {
  std::size_t bytes = 0;
  std::string folder;
  std::string caFile;
  SSL_CTX* context = nullptr;
  int listenFd = -1;
  std::uint16_t port = 0;
  // Written by the destroying thread while the serving thread reads it.
  std::atomic<bool> stop{false};
  std::thread thread;

  void Serve(int fd) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      if (bytes > 0) {
        const std::string chunk(256 * 1024, 'x');
        // Whole chunks go out, so the count is rounded up to 256 KiB: 300000 asked for means two
        // writes, 524288 bytes.
        for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) {
          if (SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size())) <= 0) break;
        }
        SSL_shutdown(ssl);
      } else {
        char buffer[4096];
        // Waits for the client to end its side. Closing the socket after that is the end
        // KeepSession reads up to.
        while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
        }
      }
    }
    SSL_free(ssl);
    ::close(fd);
  }

  void Run() {
    while (!stop) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) Serve(fd);
    }
  }
};

TlsBenchOrigin::TlsBenchOrigin(std::size_t bytesPerConnection) : impl_(std::make_unique<Impl>()) {
  impl_->bytes = bytesPerConnection;
  // OpenSSL writes to sockets the other end may have closed (tickets, close_notify).
  std::signal(SIGPIPE, SIG_IGN);
  // A writable array, as mkdtemp puts the chosen name in place of the X's.
  char pattern[] = "/tmp/veq-tls-bench-XXXXXX";
  Check(::mkdtemp(pattern) != nullptr, "temporary folder");
  impl_->folder = pattern;
  impl_->caFile = impl_->folder + "/ca.pem";
  EVP_PKEY* caKey = NewKey();
  X509* ca = NewCert(
      caKey, "Bench CA", nullptr, caKey,
      {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign"}});
  EVP_PKEY* key = NewKey();
  // The client checks the name against the DNS entries here, not the CN. The wildcard covers one
  // label: a.bench.test matches, a.b.bench.test does not.
  X509* cert = NewCert(key, "www.bench.test", ca, caKey,
                       {{NID_basic_constraints, "CA:FALSE"},
                        {NID_ext_key_usage, "serverAuth"},
                        {NID_subject_alt_name, "DNS:www.bench.test,DNS:*.bench.test"}});
  FILE* out = std::fopen(impl_->caFile.c_str(), "w");
  Check(out != nullptr && PEM_write_X509(out, ca) == 1, "writing the CA");
  std::fclose(out);
  impl_->context = SSL_CTX_new(TLS_server_method());
  Check(SSL_CTX_use_certificate(impl_->context, cert) == 1 &&
            SSL_CTX_use_PrivateKey(impl_->context, key) == 1,
        "server certificate");
  // The context holds its own references to the certificate and key.
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(caKey);
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  Check(::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(impl_->listenFd, 1024) == 0 &&
            ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
        "listening");
  impl_->port = ntohs(address.sin_port);
  // Started last, since the thread uses the context and the listening socket at once.
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

TlsBenchOrigin::~TlsBenchOrigin() {
  // Set before the shutdown wakes accept4, so the loop sees it and ends. A connection being served
  // is finished first.
  impl_->stop = true;
  ::shutdown(impl_->listenFd, SHUT_RDWR);
  impl_->thread.join();
  ::close(impl_->listenFd);
  SSL_CTX_free(impl_->context);
  std::filesystem::remove_all(impl_->folder);
}

std::uint16_t TlsBenchOrigin::Port() const { return impl_->port; }
const std::string& TlsBenchOrigin::CaFile() const { return impl_->caFile; }

struct TlsBenchClient::Impl {
  SSL_CTX* context = nullptr;
  SSL_SESSION* session = nullptr;  // for the next resuming handshake
  SSL* open = nullptr;             // a resuming handshake's connection
  int openFd = -1;

  // On success the caller owns both the SSL and the socket; on failure both are already released.
  // A declined session still succeeds, as a full handshake.
  SSL* Connect(int fd, const std::string& serverName, SSL_SESSION* offered = nullptr) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (offered != nullptr) SSL_set_session(ssl, offered);
    SSL_set_tlsext_host_name(ssl, serverName.c_str());
    // The line before sends the name to the server; this one makes verification require it in the
    // certificate.
    SSL_set1_host(ssl, serverName.c_str());
    if (SSL_connect(ssl) == 1) return ssl;
    SSL_free(ssl);
    ::close(fd);
    return nullptr;
  }
};

TlsBenchClient::TlsBenchClient(const std::string& rootFile, Format format)
    : impl_(std::make_unique<Impl>()) {
  impl_->context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(impl_->context, SSL_VERIFY_PEER, nullptr);
  std::ifstream in(rootFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  X509* root = format == kPem ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)
                              : d2i_X509_bio(bio, nullptr);
  BIO_free(bio);
  Check(root != nullptr, "reading the root");
  X509_STORE_add_cert(SSL_CTX_get_cert_store(impl_->context), root);
  X509_free(root);
}

TlsBenchClient::~TlsBenchClient() {
  if (impl_->open != nullptr) KeepSession();
  SSL_SESSION_free(impl_->session);
  SSL_CTX_free(impl_->context);
}

std::size_t TlsBenchClient::Transfer(int fd, const std::string& serverName) {
  SSL* ssl = impl_->Connect(fd, serverName);
  if (ssl == nullptr) return 0;
  std::vector<char> buffer(256 * 1024);
  std::size_t total = 0;
  // A clean end and an error both stop the loop, so a broken transfer shows as a short count.
  for (int n; (n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()))) > 0;) total += n;
  SSL_free(ssl);
  ::close(fd);
  return total;
}

bool TlsBenchClient::Handshake(int fd, const std::string& serverName) {
  SSL* ssl = impl_->Connect(fd, serverName);
  if (ssl == nullptr) return false;
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
  return true;
}

bool TlsBenchClient::ResumingHandshake(int fd, const std::string& serverName) {
  // Overwrites `open`, so KeepSession must come between two successful calls. A failure leaves the
  // kept session for another try.
  impl_->open = impl_->Connect(fd, serverName, impl_->session);
  impl_->openFd = impl_->open != nullptr ? fd : -1;
  return impl_->open != nullptr;
}

bool TlsBenchClient::KeepSession() {
  SSL* ssl = impl_->open;
  if (ssl == nullptr) return false;
  const bool resumed = SSL_session_reused(ssl) == 1;
  // Our end first: the server ends its own after it, and the tickets came before.
  SSL_shutdown(ssl);
  char buffer[4096];
  // In TLS 1.3 the tickets are taken in by reading, so the session is fetched only after this
  // loop.
  while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
  }
  SSL_SESSION_free(impl_->session);
  // Takes a reference of its own, which outlives the SSL_free below.
  impl_->session = SSL_get1_session(ssl);
  SSL_free(ssl);
  ::close(impl_->openFd);
  impl_->open = nullptr;
  impl_->openFd = -1;
  return resumed;
}

}  // namespace veq::bench
