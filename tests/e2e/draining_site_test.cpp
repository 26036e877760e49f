// An HTTP/2 site that drains its connection as servers do on a reload or at their request limit:
// the answers' heads, then GOAWAY naming the last of them as processed, then the bodies in pieces,
// then the end of the connection, with or without TLS's close_notify. Through the core, pages it
// edits and downloads it passes, one or several at once on the connection, plain or gzip-coded,
// arrive whole and ended, every time.

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/support/core_site_test.h"
#include "tests/support/compress.h"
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

// The body of "/<size>.html" (a page) or "/<size>.bin" (a file): `size` bytes, numbered lines. A
// page's lines repeat their text, as pages repeat their markup: gzip codes it some 45 times
// smaller, so that the site sends all of it long before all of it is decoded.
std::string BodyFor(std::size_t size, bool page) {
  std::string body = page ? "<!doctype html><html><head><title>drain</title></head><body>\n" : "";
  std::string text;
  if (page) {
    for (int i = 0; i < 4; ++i) text += " lorem ipsum dolor sit amet";
  }
  for (int line = 0; body.size() < size; ++line)
    body += "<p>line " + std::to_string(line) + text + "</p>\n";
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
  // From now on: the site answers once this many requests came on the connection, and codes its
  // bodies with gzip.
  void Expect(std::size_t requests, bool gzip) {
    requests_ = requests;
    gzip_ = gzip;
  }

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

  void Answer(SSL* ssl, int fd) {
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
    std::vector<std::int32_t> ids;
    while (ids.size() < requests_) {
      if (!flush() || !read(10000)) return;
      ids = peer.EndedStreams();
    }
    std::vector<std::string> bodies;
    for (const std::int32_t id : ids) {
      const std::string path = H2Field(peer.Streams()[id].Head, ":path");
      const bool page = path.ends_with(".html");
      std::string body = BodyFor(std::stoul(path.substr(1)), page);
      H2Fields head = {{":status", "200"},
                       {"content-type", page ? "text/html" : "application/octet-stream"}};
      if (gzip_) {
        const std::vector<std::uint8_t> coded = Compress(body, TCoding::Gzip);
        body.assign(coded.begin(), coded.end());
        head.emplace_back("content-encoding", "gzip");
      }
      head.emplace_back("content-length", std::to_string(body.size()));
      peer.Respond(id, head, false);
      bodies.push_back(std::move(body));
    }
    if (!flush()) return;
    peer.GoAway(NGHTTP2_NO_ERROR, *std::max_element(ids.begin(), ids.end()));
    // The bodies in turns, a piece of each.
    for (std::size_t at = 0;; at += kPiece) {
      bool more = false;
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (at >= bodies[i].size()) continue;
        peer.Data(ids[i], std::string_view(bodies[i]).substr(at, kPiece),
                  at + kPiece >= bodies[i].size());
        more = true;
      }
      if (!more) break;
      if (!flush() || !read(0)) return;
    }
    // Drained: the connection ends once the streams did.
    while (peer.Alive()) {
      if (!flush() || !read(100)) return;
    }
  }

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
  std::atomic<bool> abrupt_ = false;
  std::atomic<std::size_t> requests_ = 1;
  std::atomic<bool> gzip_ = false;
  LoopbackAcceptLoop loop_;
};

using DrainingSiteTest = CoreSiteTest;

TEST_F(DrainingSiteTest, EveryAnswerUnderWayArrivesWholeAndEnded) {
  DrainingSite drain(site_);
  struct Case {
    bool page;
    std::size_t size;
    std::size_t streams;  // asked at once on the connection
    bool gzip;
  };
  std::vector<Case> cases;
  for (const std::size_t size : {20'000, 200'000, 2'000'000}) {
    for (const std::size_t streams : {1, 3}) {
      // Only pages are decoded on their way: a coded file passes as it came.
      for (const bool gzip : {false, true}) cases.push_back({true, size, streams, gzip});
      cases.push_back({false, size, streams, false});
    }
  }
  for (const Case& c : cases) {
    const std::string path = "/" + std::to_string(c.size) + (c.page ? ".html" : ".bin");
    const std::string body = BodyFor(c.size, c.page);
    drain.Expect(c.streams, c.gzip);
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(path + " streams " + std::to_string(c.streams) + (c.gzip ? " gzip" : "") +
                   " run " + std::to_string(run));
      drain.EndAbruptly(run % 2 == 1);
      std::vector<std::string> options = {"--http2", "--compressed", "--parallel"};
      std::vector<std::string> files;
      for (std::size_t i = 1; i < c.streams; ++i) {
        files.push_back(dir_.Path() + "more-" + std::to_string(i) + ".bin");
        options.insert(options.end(), {drain.Url(path), "-o", files.back()});
      }
      const CurlTransfer transfer =
          GetOverTls(drain.Url(path), c.page ? AsNavigation(options) : options);
      EXPECT_EQ(transfer.ExitCode, 0) << transfer.Messages << transfer.Head;
      std::vector<std::string> bodies = {transfer.Body};
      for (const std::string& file : files) bodies.push_back(ReadFile(file));
      for (const std::string& got : bodies) {
        if (!c.page) {
          EXPECT_EQ(got.size(), body.size());
          EXPECT_TRUE(got == body) << "the file came changed";
          continue;
        }
        // Edited by the core, and the site's body after its head there whole.
        EXPECT_NE(got.find(kSelfHost), std::string::npos) << got.substr(0, 300);
        EXPECT_TRUE(got.ends_with(body.substr(body.find("<body>"))))
            << got.size() << " bytes of " << body.size() << " ending "
            << got.substr(got.size() - std::min<std::size_t>(100, got.size()));
      }
    }
  }
}

}  // namespace
}  // namespace veq::test
