// Where the page scripts go, in a real browser: headless Chromium loads a page whose head never
// closes, one whose head begins with an SVG script and one whose head opens a template it never
// closes, which a style's load handler before it takes into the document, through a proxy that
// filters them as the core would. The page's own script records, when it runs, whether the
// scriptlet's constant is already set, and after the load whether the element the site's rule
// hides is hidden.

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

constexpr const char* kPlacesRules =
    "test.example##.site-ad\n"
    "test.example#%#//scriptlet('set-constant', 'veqProbeA', 'true')\n";

// What the page's script sees when it runs, and the banner's display a moment later.
constexpr const char* kRecord =
    "var seen = 'scriptlet=' + window.veqProbeA;"
    "setTimeout(function () {"
    "  var e = document.getElementById('site');"
    "  document.documentElement.setAttribute('data-result', seen + ' site=' +"
    "      (e ? getComputedStyle(e).display !== 'none' : 'missing'));"
    "}, 500);";

const std::string kHead = "<!DOCTYPE html><html><head><title>t</title>";
const std::string kBanner = "<div id=\"site\" class=\"site-ad\">AD</div><p>story</p>";
// A style's load handler shows the template's content, the page's own script with it.
const std::string kShowTemplate =
    "<style onload=\"var t = document.querySelector('template');"
    " document.documentElement.appendChild(document.importNode(t.content, true));\"></style>";

// Each page ends where it stops: no end tag closes what it opened.
std::string PageAt(const std::string& path) {
  const std::string script = std::string("<script>") + kRecord + "</script>";
  if (path == "/open-head") return kHead + kBanner + script;
  if (path == "/svg-script-first") {
    return "<!DOCTYPE html><html><head><svg><script>" + std::string(kRecord) +
           "</script></svg><title>t</title>" + kBanner;
  }
  if (path == "/open-template") return kHead + kShowTemplate + "<template>" + kBanner + script;
  return {};
}

test::HttpResponse PlacesSite(const std::string& path) {
  test::HttpResponse response;
  response.Body = PageAt(path);
  if (response.Body.empty()) {
    response.Status = 404;
    response.Reason = "Not Found";
    return response;
  }
  response.Headers = {{"Content-Type", "text/html; charset=utf-8"}};
  return response;
}

TEST(ScriptPlacesBrowserTest, ThePageScriptsRunBeforeThePagesOwnWhereverItsHeadEnds) {
  if (!std::filesystem::exists(test::kChromium)) {
    GTEST_SKIP() << "chromium is missing (scripts/setup)";
  }
  test::FakeCoreServices core;
  core.LoadRules(kPlacesRules);
  for (const char* path : {"/open-head", "/svg-script-first", "/open-template"}) {
    SCOPED_TRACE(path);
    test::TempDir profile;
    test::FilteringProxy proxy(core, "www.test.example", &PlacesSite, true);
    const std::string dom =
        test::DumpDom(profile, std::string("http://www.test.example") + path, proxy.Address());
    EXPECT_EQ(test::DataResult(dom), "scriptlet=true site=false") << dom;
  }
}

}  // namespace
}  // namespace veq
