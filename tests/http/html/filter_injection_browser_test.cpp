// The page scripts in a real browser: headless Chromium loads a page of www.test.example with a
// strict nonce policy, in its header and in a meta tag, through a proxy that filters it as the
// core would; the content script "/veq.js" that the page filter's tag asks the self host for
// hides, runs and removes itself under the rewritten policies. The same page unfiltered shows
// none of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/filtering_proxy.h"
#include "tests/http/headless_chromium.h"
#include "tests/support/https_test_server.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

constexpr const char* kInjectionRules =
    "##.generic-ad\n"
    "test.example##.site-ad\n"
    "test.example#?#div:has(> .extended-ad)\n"
    "test.example#%#//scriptlet('set-constant', 'page.flag', 'true')\n"
    "test.example#%#window.jsRule = 'ran'\n";

constexpr const char* kPolicy = "script-src 'nonce-abc' 'strict-dynamic'; style-src 'self'";

// The page's own check writes what it sees into the body's data-result: whether each element is
// shown, the scriptlet's and the JavaScript rule's effects, the content-script tags left and the
// manager tags (present only when the page filter wrote its tags), and in the 100x100 px frame,
// which gets no global CSS, the generic and the site element.
const std::string kPage = std::string(
                              "<!DOCTYPE html><html><head>"
                              "<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                          kPolicy +
                          "\"><title>page</title></head><body>"
                          "<div id=\"generic\" class=\"generic-ad\">g</div>"
                          "<div id=\"site\" class=\"site-ad\">s</div>"
                          "<div id=\"extended\"><span class=\"extended-ad\">e</span></div>"
                          "<div id=\"plain\">p</div>"
                          "<iframe id=\"small\" src=\"/frame\" width=\"100\" height=\"100\" "
                          "frameborder=\"0\"></iframe>"
                          "<script nonce=\"abc\">"
                          "window.page = {}; page.flag = false;"
                          "window.addEventListener('load', function () { setTimeout(function () {"
                          "  function shown(d, id) {"
                          "    return getComputedStyle(d.getElementById(id)).display !== 'none';"
                          "  }"
                          "  function count(selector) {"
                          "    return document.querySelectorAll(selector).length;"
                          "  }"
                          "  var frame = document.getElementById('small').contentDocument;"
                          "  document.body.setAttribute('data-result', ["
                          "    'generic=' + shown(document, 'generic'),"
                          "    'site=' + shown(document, 'site'),"
                          "    'extended=' + shown(document, 'extended'),"
                          "    'plain=' + shown(document, 'plain'),"
                          "    'scriptlet=' + page.flag, 'js=' + window.jsRule,"
                          "    'tags=' + count('script[src*=\"/veq.js\"]'),"
                          "    'manager=' + count('script[src*=\"/manager.js\"]'),"
                          "    'frame=' + shown(frame, 'generic'),"
                          "    'framesite=' + shown(frame, 'site')].join(' '));"
                          "}, 500); });"
                          "</script></body></html>";

constexpr const char* kFrame =
    "<!DOCTYPE html><html><head><title>frame</title></head><body>"
    "<div id=\"generic\" class=\"generic-ad\">g</div>"
    "<div id=\"site\" class=\"site-ad\">s</div></body></html>";

test::HttpResponse Site(const std::string& path) {
  test::HttpResponse response;
  if (path != "/" && path != "/frame") {
    response.Status = 404;
    response.Reason = "Not Found";
    return response;
  }
  response.Headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Content-Security-Policy", kPolicy}};
  response.Body = path == "/" ? kPage : kFrame;
  return response;
}

class FilterInjectionBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(test::kChromium)) {
      GTEST_SKIP() << "chromium is missing (scripts/setup)";
    }
    core_.LoadRules(kInjectionRules);
  }

  std::string Load(bool filtering) {
    test::FilteringProxy proxy(core_, "www.test.example", &Site, filtering);
    return test::DataResult(test::DumpDom(profile_, "http://www.test.example/", proxy.Address()));
  }

  test::FakeCoreServices core_;
  test::TempDir profile_;
};

TEST_F(FilterInjectionBrowserTest, TheScriptHidesRunsAndRemovesItself) {
  EXPECT_EQ(Load(true),
            "generic=false site=false extended=false plain=true scriptlet=true js=ran tags=0 "
            "manager=1 frame=true framesite=false");
}

TEST_F(FilterInjectionBrowserTest, UnfilteredThePageShowsEverything) {
  EXPECT_EQ(Load(false),
            "generic=true site=true extended=true plain=true scriptlet=false js=undefined tags=0 "
            "manager=0 frame=true framesite=true");
}

}  // namespace
}  // namespace veq
