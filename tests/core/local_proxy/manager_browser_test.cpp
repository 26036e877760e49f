// The in-page manager in headless Chromium: loaded from the local server into a page whose
// policy admits only scripts and styles with the page's nonce, it finds its own tag, takes the
// tag's key out of the page before the page's scripts run, opens a WebSocket to the server with
// that key and asks for its site's counter.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/local_proxy/local_proxy.h"
#include "foundation/filters/maker_settings.h"
#include "platform/certs/cert_utils.h"
#include "tests/core/local_proxy/test_local_proxy_host.h"
#include "tests/http/headless_chromium.h"
#include "tests/support/https_test_server.h"

namespace veq {
namespace {

TEST(ManagerBrowserTest, ManagerAsksForItsSitesCounter) {
  test::TestLocalProxyHost host;
  test::RecordingPortSink sink;
  TLocalProxy proxy(host, sink);
  proxy.SetupLocalProxy();
  ASSERT_TRUE(proxy.Active());
  host.BlockCounter().Add("page.test", 4);

  const std::string selfHost(kSelfHost);
  const std::string token = host.GetPageToken("http://www.page.test/");
  const std::string page =
      "<!doctype html><html><head><script nonce=\"n0nce\" type=\"text/javascript\" src=\"//" +
      selfHost + ":" + std::to_string(proxy.Ports().PortV4) +
      "/manager.js?tm=1&amp;lg=true\" guid=\"" + token +
      "\" inwhitelist=\"false\" autohide=\"false\"></script></head><body><p>page</p>"
      "<p id=\"key\">unread</p><script nonce=\"n0nce\">"
      "document.getElementById('key').textContent = document.querySelector("
      "'script[src*=\"/manager.js\"]').hasAttribute('guid') ? 'key seen' : 'key gone';</script>"
      "<img src=\"/after-the-counter\"></body></html>";
  test::HttpsTestServer server(
      test::HttpsTestServer::Transport::Plain, [&](const test::HttpRequest& request) {
        test::HttpResponse response;
        // The page's load, and so the dump, waits for this image, which waits for the counter
        // to be read: the manager talks to the server after the page has run its scripts.
        if (request.Target == "/after-the-counter") {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (host.BlockCounter().Get("page.test", false) != 0 &&
                 std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          response.Status = 404;
          return response;
        }
        response.Headers = {
            {"Content-Type", "text/html; charset=utf-8"},
            {"Content-Security-Policy", "script-src 'nonce-n0nce'; style-src 'nonce-n0nce'"}};
        response.Body = page;
        return response;
      });
  const std::string base = server.BaseUrl();
  test::TempDir profile;
  const std::string dom =
      test::DumpDom(profile, "http://www.page.test" + base.substr(base.rfind(':')) + "/", "",
                    "MAP www.page.test 127.0.0.1, MAP " + selfHost + " 127.0.0.1, ");
  EXPECT_NE(dom.find("<p>page</p>"), std::string::npos);
  EXPECT_NE(dom.find("<p id=\"key\">key gone</p>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find(token), std::string::npos) << dom;
  EXPECT_EQ(host.BlockCounter().Get("page.test", false), 0);  // read, and so removed
}

}  // namespace
}  // namespace veq
