// The secrets pages may see: a page token and per-host bypass-cookie names.

#include "http/filtering/page_secrets.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

bool IsLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(PageSecretsTest, ThePageTokenIs128RandomBitsInHex) {
  const TPageSecrets first;
  const TPageSecrets second;
  EXPECT_EQ(first.PageToken().size(), 32u);
  EXPECT_TRUE(IsLowerHex(first.PageToken()));
  EXPECT_NE(first.PageToken(), second.PageToken());
}

TEST(PageSecretsTest, EachHostHasABypassCookieNameOfItsOwn) {
  const TPageSecrets secrets;
  const std::string name = secrets.BypassCookieName("a.example");
  ASSERT_EQ(name.size(), 4u + 32u);
  EXPECT_TRUE(name.starts_with("veq_"));
  EXPECT_TRUE(IsLowerHex(name.substr(4)));
  EXPECT_NE(secrets.BypassCookieName("b.example"), name);
  const struct {
    const char* host;
    const char* sameAs;
  } cases[] = {
      {"A.Example", "a.example"},
      {"a.example:8443", "a.example"},
      {"[::1]:8080", "[::1]"},
      {"::1", "::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(secrets.BypassCookieName(c.host), secrets.BypassCookieName(c.sameAs));
  }
  EXPECT_NE(TPageSecrets().BypassCookieName("a.example"), name) << "the key is the process's own";
}

}  // namespace
}  // namespace veq
