#pragma once
// The end-to-end tests' fixture: the test site, and the core started through its exports with
// curl and Chromium (the command the desktop program picks, a launcher script) as its filtered
// programs; curl through the kit's explicit proxy; the page-script addresses of an edited page.
// The core's stop is checked at the end of every test.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/filters/maker_settings.h"
#include "tests/e2e/support/core_under_test.h"
#include "tests/e2e/support/curl_run.h"
#include "tests/e2e/support/test_site.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

inline constexpr const char* kChromiumCommand = "/usr/bin/chromium";

// The page-script addresses of an edited page, "&amp;" read back as "&".
struct PageScripts {
  std::string Content;
  std::string Manager;
};

// The self host's address that follows `before` in the page, up to a quote that `after` follows.
inline std::optional<std::string> SelfHostAddress(const std::string& page,
                                                  const std::string& before,
                                                  const std::string& after) {
  const std::size_t start = page.find(before + "//" + std::string(kSelfHost) + "/");
  if (start == std::string::npos) return std::nullopt;
  const std::size_t from = start + before.size();
  const std::size_t end = page.find('"', from);
  if (end == std::string::npos || page.compare(end, after.size(), after) != 0) return std::nullopt;
  std::string address = page.substr(from, end - from);
  for (std::size_t at; (at = address.find("&amp;")) != std::string::npos;) {
    address.replace(at, 5, "&");
  }
  return address;
}

inline std::optional<PageScripts> FindPageScripts(const std::string& page) {
  const std::optional<std::string> content = SelfHostAddress(page, "<script src=\"", "\" nonce=\"");
  const std::optional<std::string> manager =
      SelfHostAddress(page, "\" type=\"text/javascript\" src=\"", "\" guid=\"");
  if (!content || !manager) return std::nullopt;
  return PageScripts{*content, *manager};
}

class CoreSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> failure = core_.Start({CurlBinary(), kChromiumCommand});
    ASSERT_FALSE(failure) << *failure;
  }
  void TearDown() override {
    if (HasFailure()) std::cout << core_.Diagnostics();
    const std::optional<std::string> problems = core_.Stop();
    EXPECT_FALSE(problems) << *problems;
  }

  CurlTransfer Get(const std::string& url, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--noproxy", "", "-x", "http://" + core_.Proxy(), url});
    return RunCurl(dir_.Path(), options);
  }
  CurlTransfer GetOverTls(const std::string& url, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--cacert", core_.KitRootPem()});
    return Get(url, options);
  }

  TempDir dir_;
  TestSite site_{dir_.Path()};
  CoreUnderTest core_{site_};
};

}  // namespace veq::test
