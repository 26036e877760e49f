// The content script in a real browser: headless Chromium loads a page with a strict nonce
// policy and the script tag the page filter writes, and the script built for the page hides,
// runs and removes itself as it should. The same page with an empty list shows none of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "http/html/filter_injection.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/headless_chromium.h"
#include "tests/support/https_test_server.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

constexpr const char* kRules =
    "##.generic-ad\n"
    "test.example##.site-ad\n"
    "test.example#?#div:has(> .extended-ad)\n"
    "test.example#%#//scriptlet('set-constant', 'page.flag', 'true')\n"
    "test.example#%#window.jsRule = 'ran'\n";

constexpr const char* kPolicy = "script-src 'nonce-abc' 'strict-dynamic'; style-src 'nonce-abc'";

// The page's own check writes what it sees into the body's data-result.
constexpr const char* kPage =
    "<!DOCTYPE html><html><head>"
    "<script src=\"/veq.js?domain=www.test.example\" nonce=\"abc\"></script>"
    "</head><body>"
    "<div id=\"generic\" class=\"generic-ad\">g</div>"
    "<div id=\"site\" class=\"site-ad\">s</div>"
    "<div id=\"extended\"><span class=\"extended-ad\">e</span></div>"
    "<div id=\"plain\">p</div>"
    "<iframe id=\"small\" src=\"/frame\" style=\"width:100px;height:100px;border:0\"></iframe>"
    "<script nonce=\"abc\">"
    "window.page = {}; page.flag = false;"
    "window.addEventListener('load', function () { setTimeout(function () {"
    "  function shown(d, id) { return getComputedStyle(d.getElementById(id)).display !== 'none'; }"
    "  var frame = document.getElementById('small').contentDocument;"
    "  document.body.setAttribute('data-result', ["
    "    'generic=' + shown(document, 'generic'), 'site=' + shown(document, 'site'),"
    "    'extended=' + shown(document, 'extended'), 'plain=' + shown(document, 'plain'),"
    "    'scriptlet=' + page.flag, 'js=' + window.jsRule,"
    "    'tags=' + document.querySelectorAll('script[src^=\"/veq.js\"]').length,"
    "    'frame=' + shown(frame, 'generic'), 'framesite=' + shown(frame, 'site')].join(' '));"
    "}, 500); });"
    "</script></body></html>";

constexpr const char* kFrame =
    "<!DOCTYPE html><html><head>"
    "<script src=\"/veq.js?domain=www.test.example\" nonce=\"abc\"></script>"
    "</head><body><div id=\"generic\" class=\"generic-ad\">g</div>"
    "<div id=\"site\" class=\"site-ad\">s</div></body></html>";

std::string Result(const std::string& dom) {
  const std::string marker = "data-result=\"";
  const std::size_t start = dom.find(marker);
  if (start == std::string::npos) return "<missing>";
  return dom.substr(start + marker.size(),
                    dom.find('"', start + marker.size()) - start - marker.size());
}

class FilterInjectionBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(test::kChromium)) {
      GTEST_SKIP() << "chromium is missing (scripts/setup)";
    }
  }

  // Loads the page from a loopback server under the name www.test.example; `rules` build the
  // content script.
  std::string Load(const std::string& rules) {
    core_.LoadRules(rules);
    test::HttpsTestServer server(
        test::HttpsTestServer::Transport::Plain, [this](const test::HttpRequest& request) {
          test::HttpResponse response;
          response.Headers = {{"Content-Type", "text/html"}, {"Content-Security-Policy", kPolicy}};
          if (request.Target.starts_with("/veq.js")) {
            response.Headers = {{"Content-Type", "text/javascript; charset=utf-8"}};
            response.Body = TFilterInjection(core_, "www.test.example", "http://www.test.example/",
                                             "chromium", "")
                                .Script();
          } else {
            response.Body = request.Target == "/frame" ? kFrame : kPage;
          }
          return response;
        });
    const std::string base = server.BaseUrl();  // http://127.0.0.1:port
    const std::string port = base.substr(base.rfind(':'));
    return Result(test::DumpDom(profile_, "http://www.test.example" + port + "/",
                                "MAP www.test.example 127.0.0.1, "));
  }

  test::FakeCoreServices core_;
  test::TempDir profile_;
};

TEST_F(FilterInjectionBrowserTest, TheScriptHidesRunsAndRemovesItself) {
  EXPECT_EQ(Load(kRules),
            "generic=false site=false extended=false plain=true scriptlet=true js=ran tags=0 "
            "frame=true framesite=false");
}

TEST_F(FilterInjectionBrowserTest, WithoutRulesThePageShowsEverything) {
  EXPECT_EQ(Load("||nothing.example^\n"),
            "generic=true site=true extended=true plain=true scriptlet=false js=undefined tags=0 "
            "frame=true framesite=true");
}

}  // namespace
}  // namespace veq
