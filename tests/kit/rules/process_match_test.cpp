#include "kit/rules/process_match.h"

#include <gtest/gtest.h>

namespace veq::kit {
namespace {

TEST(ProcessMatchTest, Glob) {
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*/firefox", "/usr/lib/firefox-esr/firefox", true},
      {"*/firefox", "/usr/lib/firefox/firefox-bin", false},
      {"*/Firefox", "/usr/lib/firefox/firefox", false},  // case-sensitive
      {"*", "/any/path", true},
      {"*", "", true},
      {"", "", true},
      {"", "/bin/sh", false},
      {"/usr/bin/curl", "/usr/bin/curl", true},
      {"/usr/bin/curl", "/usr/bin/curl2", false},
      {"/usr/bin/cur?", "/usr/bin/curl", true},
      {"/usr/bin/cur?", "/usr/bin/cur", false},
      {"/opt/*/bin/*", "/opt/a/b/bin/c", true},
      {"*a*b*c", "xxaxxbxxbxc", true},
      {"*a*b*c", "xxaxxbxxbx", false},
      {"**/app", "/app", true},
      {"[ab]", "a", false},  // only * and ? are special
      {"[ab]", "[ab]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match);
  }
}

}  // namespace
}  // namespace veq::kit
