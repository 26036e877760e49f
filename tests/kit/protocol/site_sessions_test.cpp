// The sites' sessions: a second connection to a site resumes, a TLS 1.3 ticket serves one
// connection only; other sites, sites dropped from the bounded cache and sessions whose site
// certificate has ended do not resume. Both
// ends run over memory in the test.

#include "kit/protocol/site_sessions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/protocol/memory_tls.h"
#include "tests/support/test_certificates.h"

namespace veq::test {
namespace {

using kit::TMemoryTls;
using kit::TSiteSessions;

class SiteSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseCertificate(3600); }

  // The site's certificate ends `seconds` from now (it is not verified here).
  void UseCertificate(long seconds) {
    const TestKey key = NewTestKey();
    const TestCert cert =
        NewTestCert(key.get(), "site.test", nullptr, key.get(), {}, 1, -86400, seconds);
    server_.reset(SSL_CTX_new(TLS_server_method()));
    ASSERT_EQ(SSL_CTX_use_certificate(server_.get(), cert.get()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(server_.get(), key.get()), 1);
    SSL_CTX_set_num_tickets(server_.get(), 2);
    client_.reset(SSL_CTX_new(TLS_client_method()));
    TSiteSessions::Attach(client_.get());
  }

  // A handshake of a new connection to `site` at most `version`, and what the server sends after
  // it (TLS 1.3 tickets); whether the connection resumed.
  bool Connect(TSiteSessions& cache, const std::string& site, int version) {
    SSL_CTX_set_max_proto_version(server_.get(), version);
    std::shared_ptr<void> owner;  // outlives the client's SSL
    TMemoryTls client(kit::TSslPtr(SSL_new(client_.get())), false);
    TMemoryTls server(kit::TSslPtr(SSL_new(server_.get())), true);
    owner = cache.Resume(client.Ssl(), site);
    for (int round = 0; round < 8; ++round) {
      client.Handshake();
      server.Feed(client.Output());
      client.DropOutput(client.Output().size());
      server.Handshake();
      client.Feed(server.Output());
      server.DropOutput(server.Output().size());
    }
    std::string plaintext;
    EXPECT_EQ(client.Read(plaintext), TMemoryTls::TResult::Pending);
    EXPECT_TRUE(SSL_is_init_finished(client.Ssl()));
    const bool resumed = SSL_session_reused(client.Ssl()) == 1;
    // A clean end, as the kit's connections mostly have.
    client.Shutdown();
    return resumed;
  }

  kit::TSslContextPtr server_;
  kit::TSslContextPtr client_;
};

TEST_F(SiteSessionsTest, ASecondConnectionToTheSiteResumes) {
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version == TLS1_3_VERSION ? "TLS 1.3" : "TLS 1.2");
    const auto cache = std::make_shared<TSiteSessions>();
    EXPECT_FALSE(Connect(*cache, "site.test:443", version));
    EXPECT_GT(cache->Count(), 0u);
    EXPECT_TRUE(Connect(*cache, "site.test:443", version));
    EXPECT_TRUE(Connect(*cache, "site.test:443", version));
    // Another port is another site.
    EXPECT_FALSE(Connect(*cache, "site.test:8443", version));
  }
}

TEST_F(SiteSessionsTest, ATls13TicketServesOneConnection) {
  const auto cache = std::make_shared<TSiteSessions>();
  ASSERT_FALSE(Connect(*cache, "site.test:443", TLS1_3_VERSION));
  ASSERT_EQ(cache->Count(), 2u);  // the server's two tickets
  // Connections that start together, before any of them got new tickets.
  std::shared_ptr<void> owners[2];  // outlive the SSLs
  TMemoryTls first(kit::TSslPtr(SSL_new(client_.get())), false);
  TMemoryTls second(kit::TSslPtr(SSL_new(client_.get())), false);
  owners[0] = cache->Resume(first.Ssl(), "site.test:443");
  EXPECT_EQ(cache->Count(), 1u);
  owners[1] = cache->Resume(second.Ssl(), "site.test:443");
  EXPECT_EQ(cache->Count(), 0u);
  EXPECT_FALSE(Connect(*cache, "site.test:443", TLS1_3_VERSION)) << "none left for a third";
}

TEST_F(SiteSessionsTest, ASessionWhoseCertificateHasEndedIsNotResumed) {
  UseCertificate(-60);
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version == TLS1_3_VERSION ? "TLS 1.3" : "TLS 1.2");
    const auto cache = std::make_shared<TSiteSessions>();
    EXPECT_FALSE(Connect(*cache, "site.test:443", version));
    EXPECT_GT(cache->Count(), 0u);
    EXPECT_FALSE(Connect(*cache, "site.test:443", version));
  }
}

TEST_F(SiteSessionsTest, TheLeastRecentlyUsedSiteGoesFirst) {
  const auto cache = std::make_shared<TSiteSessions>(2);
  for (const char* site : {"a.test:443", "b.test:443", "a.test:443", "c.test:443"}) {
    Connect(*cache, site, TLS1_2_VERSION);
  }
  // a was used after b: b went when c came.
  EXPECT_TRUE(Connect(*cache, "a.test:443", TLS1_2_VERSION));
  EXPECT_TRUE(Connect(*cache, "c.test:443", TLS1_2_VERSION));
  EXPECT_FALSE(Connect(*cache, "b.test:443", TLS1_2_VERSION));
}

}  // namespace
}  // namespace veq::test
