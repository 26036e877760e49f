/*
 * Pins the order and size of the built-in application names and the rule by which a path matches
 * one of them. The match looks at the file name alone, so the folders of a path do not count.
 */
#include "engine/user/default_applications.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(DefaultApplicationsTest, WindowsNamesInOrderThenLinuxNames) {
  const auto names = DefaultApplications();
  ASSERT_EQ(names.size(), 112u);
  EXPECT_EQ(names.front(), "360browser.exe");
  EXPECT_EQ(names[98], "zona.exe");
  // The names run up to "zona.exe" at 98 and then go on with "msedgewebview2.exe" at 106, so the
  // whole is not in alphabetical order.
  EXPECT_EQ(names[106], "msedgewebview2.exe");
  EXPECT_EQ(names[107], "firefox-esr");
  EXPECT_EQ(names.back(), "microsoft-edge");
}

// The text after the last slash is compared whole: "/opt/google/chrome/chrome" gives "chrome" and
// matches, "/chrome/bash" gives "bash" and does not.
TEST(DefaultApplicationsTest, MatchesTheExecutableFileName) {
  const struct {
    const char* path;
    bool matches;
  } cases[] = {
      {"/usr/bin/firefox-esr", true},
      {"/usr/lib/firefox-esr/firefox-esr", true},
      {"/opt/google/chrome/chrome", true},
      {"/usr/bin/google-chrome", true},
      {"/usr/lib/chromium/chromium", true},
      {"/usr/bin/chromium-browser", true},
      {"/opt/vivaldi/vivaldi-bin", true},
      {"/opt/microsoft/msedge/msedge", true},
      {"/usr/bin/microsoft-edge", true},
      {"/usr/bin/brave", true},
      {"/usr/bin/tor", true},
      {"/usr/bin/flock", false},  // Linux programs that share a Windows browser's bare name
      {"/usr/bin/orca", false},
      {"/usr/sbin/hal", false},
      {"alyac.aye", true},  // an entry without ".exe" is taken whole
      {"firefox", true},
      {"/usr/bin/Chrome", false},  // file names are case-sensitive
      {"/usr/bin/chrome.exe", false},
      {"/usr/bin/chromex", false},
      {"/usr/bin/alyac", false},
      {"/chrome/bash", false},
      {"/usr/bin/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsDefaultApplication(c.path), c.matches);
  }
}

}  // namespace
}  // namespace veq
