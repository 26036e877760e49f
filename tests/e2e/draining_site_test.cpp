// An HTTP/2 site that drains its connection as servers do on a reload or at their request limit:
// the answer's head, then GOAWAY naming its stream as processed, then the body in pieces, then
// the end of the connection, with or without TLS's close_notify. Through the core, pages it edits
// and posts back later from its own threads and downloads it passes arrive whole and ended, every
// time.

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "tests/e2e/support/core_site_test.h"
#include "tests/support/h2_peer.h"
#include "tests/support/loopback_accept_loop.h"

namespace veq::test {
namespace {

constexpr std::size_t kPiece = 16 * 1024;

int SelectH2(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
             unsigned int inLength, void*) {
  static const unsigned char kH2[] = {2, 'h', '2'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outLength, kH2, sizeof kH2, in, inLength) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

// The body of "/<size>.html" (a page) or "/<size>.bin" (a file): `size` bytes, numbered lines.
std::string BodyFor(std::size_t size, bool page) {
  std::string body = page ? "<!doctype html><html><head><title>drain</title></head><body>\n" : "";
  for (int line = 0; body.size() < size; ++line)
    body += "<p>line " + std::to_string(line) + "</p>\n";
  const std::string end = page ? "</body></html>\n" : "end\n";
  body.resize(size - end.size());
  return body + end;
}

// The site, under the test site's name and certificate, one connection at a time.
class DrainingSite {
 public:
  explicit DrainingSite(const TestSite& site)
      : context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free),
        loop_("draining site", [this](int fd) { Serve(fd); }) {
    if (SSL_CTX_use_certificate_file(context_.get(), site.CertFile().c_str(), SSL_FILETYPE_PEM) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), site.KeyFile().c_str(), SSL_FILETYPE_PEM) !=
            1) {
      throw std::runtime_error("draining site: certificate set-up failed");
    }
    SSL_CTX_set_alpn_select_cb(context_.get(), SelectH2, nullptr);
  }

  // From now on: the connection ends without TLS's close_notify, as many servers end it.
  void EndAbruptly(bool abrupt) { abrupt_ = abrupt; }

  std::string Url(const std::string& path) const {
    return std::string("https://") + TestSite::kHost + ":" + std::to_string(loop_.Port()) + path;
  }

 private:
  void Serve(int fd) {
    SSL* ssl = SSL_new(context_.get());
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) Answer(ssl, fd);
    if (!abrupt_) SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  }

  static void Answer(SSL* ssl, int fd) {
    H2Peer peer(true);
    const auto flush = [&] {
      const std::string out = peer.Output();
      return out.empty() || SSL_write(ssl, out.data(), static_cast<int>(out.size())) > 0;
    };
    // What the client sent within `timeout` ms; false once it is gone.
    const auto read = [&](int timeout) {
      pollfd ready{fd, POLLIN, 0};
      if (SSL_pending(ssl) == 0 && ::poll(&ready, 1, timeout) <= 0) return true;
      char buffer[16384];
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      return n > 0 && peer.Input({buffer, static_cast<std::size_t>(n)});
    };
    std::int32_t id = 0;
    while (id == 0) {
      if (!flush() || !read(10000)) return;
      const std::vector<std::int32_t> asked = peer.EndedStreams();
      if (!asked.empty()) id = asked.front();
    }
    const std::string path = H2Field(peer.Streams()[id].Head, ":path");
    const bool page = path.ends_with(".html");
    const std::string body = BodyFor(std::stoul(path.substr(1)), page);
    peer.Respond(id,
                 {{":status", "200"},
                  {"content-type", page ? "text/html" : "application/octet-stream"},
                  {"content-length", std::to_string(body.size())}},
                 false);
    if (!flush()) return;
    peer.GoAway(NGHTTP2_NO_ERROR, id);
    for (std::size_t at = 0; at < body.size(); at += kPiece) {
      peer.Data(id, std::string_view(body).substr(at, kPiece), at + kPiece >= body.size());
      if (!flush() || !read(0)) return;
    }
    // Drained: the connection ends once the stream did.
    while (peer.Alive()) {
      if (!flush() || !read(100)) return;
    }
  }

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
  std::atomic<bool> abrupt_ = false;
  LoopbackAcceptLoop loop_;
};

using DrainingSiteTest = CoreSiteTest;

TEST_F(DrainingSiteTest, EveryAnswerUnderWayArrivesWholeAndEnded) {
  DrainingSite drain(site_);
  for (const bool page : {true, false}) {
    for (const std::size_t size : {20'000, 200'000, 2'000'000}) {
      const std::string path = "/" + std::to_string(size) + (page ? ".html" : ".bin");
      const std::string body = BodyFor(size, page);
      for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(path + " run " + std::to_string(run));
        drain.EndAbruptly(run % 2 == 1);
        std::vector<std::string> options = {"--http2"};
        const CurlTransfer transfer =
            GetOverTls(drain.Url(path), page ? AsNavigation(options) : options);
        EXPECT_EQ(transfer.ExitCode, 0) << transfer.Messages << transfer.Head;
        EXPECT_NE(transfer.Head.find("HTTP/2 200"), std::string::npos) << transfer.Head;
        if (!page) {
          EXPECT_EQ(transfer.Body.size(), body.size());
          EXPECT_TRUE(transfer.Body == body) << "the file came changed";
          continue;
        }
        // Edited by the core, and the site's body after its head there whole.
        EXPECT_NE(transfer.Head.find("x-veq-active"), std::string::npos) << transfer.Head;
        EXPECT_TRUE(transfer.Body.ends_with(body.substr(body.find("<body>"))))
            << transfer.Body.size() << " bytes of " << body.size() << " ending "
            << transfer.Body.substr(transfer.Body.size() -
                                    std::min<std::size_t>(100, transfer.Body.size()));
      }
    }
  }
}

}  // namespace
}  // namespace veq::test
