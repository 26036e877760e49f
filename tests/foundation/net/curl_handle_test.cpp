/*
 * Runs the curl handle wrapper against local test servers and checks which schemes and
 * certificates it accepts, how one header list replaces another, and that a transfer leaves the
 * thread's signal mask alone. The tests build a handle from transport settings and pass it to
 * Fetch, which adds the address and test options before Perform. Expected failures are compared as
 * exact libcurl codes, so a refusal for the wrong reason does not pass.
 */
#include "foundation/net/curl_handle.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/https_test_server.h"

namespace veq {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::HttpsTestServer;
using Transport = HttpsTestServer::Transport;

const TCurlTransport kQuick{std::chrono::milliseconds(5000), std::chrono::seconds(5), ""};

// Returning the full byte count tells libcurl that the chunk was taken; a smaller count would end
// the transfer with a write error.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A handle made by the helper, with only what a test needs added: no proxy from the
// environment, bodies discarded.
CURLcode Fetch(TCurlHandle& handle, const std::string& url) {
  CURL* c = handle.Get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // An empty text switches proxies off even when the environment names one; leaving the option
  // unset would let libcurl read those variables.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
  return handle.Perform();
}

bool SigpipeBlocked() {
  sigset_t mask;
  // With a null set the first argument is ignored, and the call just reads the calling thread's
  // mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

TEST(CurlHandleTest, OnlyVerifiedHttpAndHttpsAreFetched) {
  HttpsTestServer tls(Transport::Tls, [](const HttpRequest&) { return HttpResponse{}; });
  HttpsTestServer plain(Transport::Plain, [](const HttpRequest& request) {
    HttpResponse response;
    if (request.Target == "/to-ftp") {
      // Without following, libcurl treats this 302 as a complete answer and reports success. With
      // following it must refuse the ftp target, which shows that the scheme limit holds for
      // redirects too.
      response.Status = 302;
      response.Headers = {{"Location", "ftp://127.0.0.1:9/list.txt"}};
    }
    return response;
  });
  const std::string port = tls.Host().substr(tls.Host().find(':') + 1);
  struct Case {
    const char* name;
    std::string url;
    bool trustTestAuthority;
    bool followRedirects;  // libcurl's own following, which the policy leaves off
    // A name the certificate does not hold, resolved to the server's address.
    const char* resolve;
    CURLcode expected;
  } cases[] = {
      {"https, trusted", tls.BaseUrl() + "/", true, false, nullptr, CURLE_OK},
      {"http", plain.BaseUrl() + "/", false, false, nullptr, CURLE_OK},
      {"untrusted certificate", tls.BaseUrl() + "/", false, false, nullptr,
       CURLE_PEER_FAILED_VERIFICATION},
      {"name not in the certificate", "https://other.test:" + port + "/", true, false, "other.test",
       CURLE_PEER_FAILED_VERIFICATION},
      {"file address", "file:///nonexistent/list.txt", false, false, nullptr,
       CURLE_UNSUPPORTED_PROTOCOL},
      {"ftp address", "ftp://127.0.0.1:9/list.txt", false, false, nullptr,
       CURLE_UNSUPPORTED_PROTOCOL},
      {"redirect not followed", plain.BaseUrl() + "/to-ftp", false, false, nullptr, CURLE_OK},
      {"redirect to ftp when following", plain.BaseUrl() + "/to-ftp", false, true, nullptr,
       CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, so the authority trusted in one case does not carry over into the next.
    TCurlTransport transport = kQuick;
    if (c.trustTestAuthority) transport.CaFile = tls.CaFile();
    TCurlHandle handle(transport);
    ASSERT_TRUE(handle.Valid());
    if (c.followRedirects) curl_easy_setopt(handle.Get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_slist* resolve = nullptr;
    if (c.resolve != nullptr) {
      // The host:port:address form makes the name resolve without DNS. The connection then reaches
      // the real server, and only the name check can fail.
      const std::string entry = std::string(c.resolve) + ":" + port + ":127.0.0.1";
      resolve = curl_slist_append(nullptr, entry.c_str());
      curl_easy_setopt(handle.Get(), CURLOPT_RESOLVE, resolve);
    }
    EXPECT_EQ(Fetch(handle, c.url), c.expected);
    // libcurl keeps the pointer and does not copy the list, so it may be freed only after the
    // transfer. Freeing a null list does nothing.
    curl_slist_free_all(resolve);
  }
}

TEST(CurlHandleTest, HeadersAreSentInOrderAndReplaced) {
  HttpsTestServer server(Transport::Plain, [](const HttpRequest&) { return HttpResponse{}; });
  TCurlHandle handle(kQuick);
  ASSERT_TRUE(handle.Valid());
  handle.SetHeaders({"X-First: 1", "X-Second: 2"});
  ASSERT_EQ(Fetch(handle, server.BaseUrl() + "/a"), CURLE_OK);
  handle.SetHeaders({"X-Third: 3", "Accept:"});
  ASSERT_EQ(Fetch(handle, server.BaseUrl() + "/b"), CURLE_OK);

  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("X-First"), "1");
  EXPECT_EQ(requests[0].Header("X-Second"), "2");
  EXPECT_EQ(requests[0].Header("Accept"), "*/*");
  EXPECT_EQ(requests[1].Header("X-First"), "");
  EXPECT_EQ(requests[1].Header("X-Third"), "3");
  EXPECT_EQ(requests[1].Header("Accept"), "");
}

TEST(CurlHandleTest, PerformLeavesTheThreadsSignalMaskAsItWas) {
  HttpsTestServer server(Transport::Plain, [](const HttpRequest&) { return HttpResponse{}; });
  // Both starting states are needed: code that simply blocked or unblocked SIGPIPE afterwards
  // would pass one of them.
  for (const bool blockedBefore : {false, true}) {
    SCOPED_TRACE(blockedBefore ? "blocked before" : "not blocked before");
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t old;
    pthread_sigmask(blockedBefore ? SIG_BLOCK : SIG_UNBLOCK, &pipe, &old);
    {
      TCurlHandle handle(kQuick);
      ASSERT_TRUE(handle.Valid());
      EXPECT_EQ(Fetch(handle, server.BaseUrl() + "/"), CURLE_OK);
      // Checked while the handle still exists and again after it is destroyed, so its cleanup is
      // covered as well.
      EXPECT_EQ(SigpipeBlocked(), blockedBefore);
    }
    EXPECT_EQ(SigpipeBlocked(), blockedBefore);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
}

}  // namespace
}  // namespace veq
