#include "tests/support/https_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "foundation/text/text_case.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace veq::test {
namespace {

struct ContextFree {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
using Context = std::unique_ptr<SSL_CTX, ContextFree>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what + " failed");
}

// Reads up to `size` bytes of the connection; <= 0 at its end or on an error.
using Reader = std::function<int(char* buf, int size)>;

bool ReadRequest(const Reader& read, HttpRequest& request) {
  std::string data;
  char buf[4096];
  std::size_t headerEnd;
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = read(buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t lineEnd = data.find("\r\n");
  const std::string requestLine = data.substr(0, lineEnd);
  const std::size_t space1 = requestLine.find(' ');
  const std::size_t space2 = requestLine.find(' ', space1 + 1);
  request.Method = requestLine.substr(0, space1);
  request.Target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  for (std::size_t pos = lineEnd + 2; pos < headerEnd; pos = lineEnd + 2) {
    lineEnd = data.find("\r\n", pos);
    const std::string line = data.substr(pos, lineEnd - pos);
    const std::size_t colon = line.find(':');
    std::size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') ++value;
    request.Headers.emplace_back(line.substr(0, colon), line.substr(value));
  }
  const std::string length = request.Header("Content-Length");
  const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
  request.Body = data.substr(headerEnd + 4);
  while (request.Body.size() < bodySize) {
    const int n = read(buf, sizeof buf);
    if (n <= 0) return false;
    request.Body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

std::string RenderResponse(const HttpResponse& response) {
  std::string text = "HTTP/1.1 " + std::to_string(response.Status) + " " + response.Reason + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : response.Headers) {
    text += name + ": " + value + "\r\n";
    hasLength = hasLength || EqualsIgnoreAsciiCase(name, "Content-Length");
  }
  if (!hasLength) text += "Content-Length: " + std::to_string(response.Body.size()) + "\r\n";
  return text + "Connection: close\r\n\r\n" + response.Body;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (EqualsIgnoreAsciiCase(key, name)) return value;
  }
  return {};
}

struct HttpsTestServer::Impl {
  Mode mode = Mode::Answer;
  Transport transport = Transport::Tls;
  Handler handler;
  bool concurrent = false;
  TempDir folder;
  std::string caFile;
  Context context;
  int listenFd = -1;
  int wake[2] = {-1, -1};
  int port = 0;

  mutable std::mutex lock;
  std::condition_variable stopped;
  bool stopping = false;
  std::set<int> clientFds;
  std::vector<HttpRequest> requests;
  std::thread thread;
  std::vector<std::thread> connections;  // started by `thread` only

  void MakeCertificates() {
    const TestKey caKey = NewTestKey();
    const TestCert ca =
        NewTestCert(caKey.get(), "Tessaline Test CA", nullptr, caKey.get(), TestCaExtensions(), 1);
    const TestKey serverKey = NewTestKey();
    const TestCert server = NewTestCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(),
                                        {{NID_basic_constraints, "CA:FALSE"},
                                         {NID_key_usage, "critical,digitalSignature"},
                                         {NID_ext_key_usage, "serverAuth"},
                                         {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                         {NID_authority_key_identifier, "keyid"}},
                                        2);
    caFile = folder.Path() + "ca.pem";
    WritePemCert(caFile, ca.get());

    context.reset(SSL_CTX_new(TLS_server_method()));
    Check(context != nullptr, "SSL_CTX_new");
    Check(SSL_CTX_use_certificate(context.get(), server.get()) == 1, "server certificate");
    Check(SSL_CTX_use_PrivateKey(context.get(), serverKey.get()) == 1, "server key");
  }

  void Listen() {
    std::uint16_t listenPort = 0;
    listenFd = ListenOnLoopback(listenPort, "test server");
    port = listenPort;
    Check(pipe2(wake, O_CLOEXEC) == 0, "pipe");
  }

  void Run() {
    sigset_t pipeSignal;  // a client that hangs up must not end the test
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
      pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (concurrent) {
        connections.emplace_back([this, fd] { Serve(fd); });
      } else {
        Serve(fd);
      }
    }
  }

  void Serve(int fd) {
    {
      std::lock_guard guard(lock);
      if (stopping) {
        close(fd);
        return;
      }
      clientFds.insert(fd);
    }
    SSL* ssl = nullptr;
    if (transport == Transport::Tls) {
      ssl = SSL_new(context.get());
      SSL_set_fd(ssl, fd);
    }
    const Reader read = [ssl, fd](char* buf, int size) {
      return ssl != nullptr ? SSL_read(ssl, buf, size)
                            : static_cast<int>(recv(fd, buf, static_cast<std::size_t>(size), 0));
    };
    HttpRequest request;
    if ((ssl == nullptr || SSL_accept(ssl) == 1) && ReadRequest(read, request)) {
      std::unique_lock guard(lock);
      requests.push_back(request);
      if (mode == Mode::Stall) {
        stopped.wait(guard, [this] { return stopping; });
      } else {
        guard.unlock();
        static constexpr std::string_view kAnswer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\n{}";
        const std::string answer =
            handler ? RenderResponse(handler(request)) : std::string(kAnswer);
        if (ssl != nullptr) {
          SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
          SSL_shutdown(ssl);
        } else {
          for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
        }
      }
    }
    SSL_free(ssl);
    std::lock_guard guard(lock);
    clientFds.erase(fd);
    close(fd);
  }
};

HttpsTestServer::HttpsTestServer(Mode mode) : impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  impl_->MakeCertificates();
  impl_->Listen();
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpsTestServer::HttpsTestServer(Transport transport, Handler handler, Connections connections)
    : impl_(std::make_unique<Impl>()) {
  impl_->transport = transport;
  impl_->handler = std::move(handler);
  impl_->concurrent = connections == Connections::Concurrent;
  if (transport == Transport::Tls) impl_->MakeCertificates();
  impl_->Listen();
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpsTestServer::~HttpsTestServer() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->stopping = true;
    for (const int fd : impl_->clientFds) shutdown(fd, SHUT_RDWR);
  }
  impl_->stopped.notify_all();
  const char byte = 0;
  (void)!write(impl_->wake[1], &byte, 1);
  impl_->thread.join();
  for (std::thread& connection : impl_->connections) connection.join();
  close(impl_->listenFd);
  close(impl_->wake[0]);
  close(impl_->wake[1]);
}

std::string HttpsTestServer::Host() const { return "127.0.0.1:" + std::to_string(impl_->port); }

std::string HttpsTestServer::BaseUrl() const {
  return (impl_->transport == Transport::Tls ? "https://" : "http://") + Host();
}

const std::string& HttpsTestServer::CaFile() const { return impl_->caFile; }

std::vector<HttpRequest> HttpsTestServer::Requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->requests;
}

}  // namespace veq::test
