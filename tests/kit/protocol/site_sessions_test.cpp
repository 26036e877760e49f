// The sites' sessions: a second connection of a program to a site resumes, a TLS 1.3 ticket
// serves one connection only; other sites, other programs, other links of the application's own
// sessions, sites dropped from the bounded cache
// and sessions whose last full check is too old, whose chain has ended or no longer leads to a
// trusted root do not resume. Both ends run over memory in the test, the clock is the test's.

#include "kit/protocol/site_sessions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "kit/protocol/memory_tls.h"
#include "tests/support/test_certificates.h"

namespace veq::test {
namespace {

using kit::TMemoryTls;
using kit::TSiteSessions;

constexpr const char* kProgram = "/usr/bin/curl";
constexpr std::uint64_t kLink = 1;

class SiteSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    authorityKey_ = NewTestKey();
    authority_ = NewTestCert(authorityKey_.get(), "Test CA", nullptr, authorityKey_.get(),
                             TestCaExtensions(), 1);
    server_.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_set_num_tickets(server_.get(), 2);
    UseCertificate(3600);
    client_ = NewClient(true);
  }

  // The site's certificate, signed by the authority (or by itself), ends `seconds` from now. The
  // server keeps its ticket keys.
  void UseCertificate(long seconds, bool selfSigned = false) {
    const TestKey key = NewTestKey();
    const TestCert cert =
        NewTestCert(key.get(), "site.test", selfSigned ? nullptr : authority_.get(),
                    selfSigned ? key.get() : authorityKey_.get(),
                    {{NID_subject_alt_name, "DNS:site.test"}}, 2, -86400, seconds);
    ASSERT_EQ(SSL_CTX_use_certificate(server_.get(), cert.get()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(server_.get(), key.get()), 1);
  }

  // A client set-up that verifies the site against the authority when it trusts it.
  kit::TSslContextPtr NewClient(bool trustsAuthority) const {
    kit::TSslContextPtr client(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(client.get(), SSL_VERIFY_PEER, nullptr);
    if (trustsAuthority)
      X509_STORE_add_cert(SSL_CTX_get_cert_store(client.get()), authority_.get());
    TSiteSessions::Attach(client.get());
    return client;
  }

  std::shared_ptr<TSiteSessions> NewCache(std::size_t capacity = kit::kSiteSessionCapacity) {
    return std::make_shared<TSiteSessions>(capacity, [this] { return now_; });
  }

  struct Handshake {
    bool done = false;
    bool resumed = false;
  };

  // A handshake of a new connection of `program` on `link` to `site` at most `version`, and
  // what the server sends after it (TLS 1.3 tickets).
  Handshake Connect(TSiteSessions& cache, const std::string& site, int version,
                    const std::string& program = kProgram, std::uint64_t link = kLink) {
    SSL_CTX_set_max_proto_version(server_.get(), version);
    std::shared_ptr<void> owner;  // outlives the client's SSL
    TMemoryTls client(kit::TSslPtr(SSL_new(client_.get())), false);
    TMemoryTls server(kit::TSslPtr(SSL_new(server_.get())), true);
    SSL_set1_host(client.Ssl(), "site.test");
    owner = cache.Resume(client.Ssl(), program, link, site);
    for (int round = 0; round < 8; ++round) {
      client.Handshake();
      server.Feed(client.Output());
      client.DropOutput(client.Output().size());
      server.Handshake();
      client.Feed(server.Output());
      server.DropOutput(server.Output().size());
    }
    std::string plaintext;
    const Handshake result{client.Read(plaintext) == TMemoryTls::TResult::Pending &&
                               SSL_is_init_finished(client.Ssl()) == 1,
                           SSL_session_reused(client.Ssl()) == 1};
    // A clean end, as the kit's connections mostly have.
    if (result.done) client.Shutdown();
    return result;
  }
  bool Resumes(TSiteSessions& cache, const std::string& site, int version,
               const std::string& program = kProgram, std::uint64_t link = kLink) {
    const Handshake handshake = Connect(cache, site, version, program, link);
    EXPECT_TRUE(handshake.done);
    return handshake.resumed;
  }

  TestKey authorityKey_;
  TestCert authority_;
  kit::TSslContextPtr server_;
  kit::TSslContextPtr client_;
  std::time_t now_ = std::time(nullptr);
};

const struct Version {
  const char* name;
  int version;
} kVersions[] = {{"TLS 1.2", TLS1_2_VERSION}, {"TLS 1.3", TLS1_3_VERSION}};

TEST_F(SiteSessionsTest, ASecondConnectionOfTheProgramToTheSiteResumes) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    const auto cache = NewCache();
    EXPECT_FALSE(Resumes(*cache, "site.test:443", v.version));
    EXPECT_GT(cache->Count(), 0u);
    EXPECT_TRUE(Resumes(*cache, "site.test:443", v.version));
    EXPECT_TRUE(Resumes(*cache, "site.test:443", v.version));
    // Another port is another site; another program does not resume the first one's session,
    // which would let the site link the two.
    EXPECT_FALSE(Resumes(*cache, "site.test:8443", v.version));
    EXPECT_FALSE(Resumes(*cache, "site.test:443", v.version, "/usr/bin/python3"));
    EXPECT_TRUE(Resumes(*cache, "site.test:443", v.version, "/usr/bin/python3"));
    // Nor does a connection on another link of the application's sessions with the kit.
    EXPECT_FALSE(Resumes(*cache, "site.test:443", v.version, kProgram, kLink + 1));
    EXPECT_TRUE(Resumes(*cache, "site.test:443", v.version, kProgram, kLink));
  }
}

TEST_F(SiteSessionsTest, ATls13TicketServesOneConnection) {
  const auto cache = NewCache();
  ASSERT_FALSE(Resumes(*cache, "site.test:443", TLS1_3_VERSION));
  ASSERT_EQ(cache->Count(), 2u);  // the server's two tickets
  // Connections that start together, before any of them got new tickets.
  std::shared_ptr<void> owners[2];  // outlive the SSLs
  TMemoryTls first(kit::TSslPtr(SSL_new(client_.get())), false);
  TMemoryTls second(kit::TSslPtr(SSL_new(client_.get())), false);
  owners[0] = cache->Resume(first.Ssl(), kProgram, kLink, "site.test:443");
  EXPECT_EQ(cache->Count(), 1u);
  owners[1] = cache->Resume(second.Ssl(), kProgram, kLink, "site.test:443");
  EXPECT_EQ(cache->Count(), 0u);
  EXPECT_FALSE(Resumes(*cache, "site.test:443", TLS1_3_VERSION)) << "none left for a third";
}

// A site that turned to a self-signed certificate while keeping its ticket keys: resuming skips
// the site's certificate, so no session outlives the bound from the last full check, however
// often resumption renewed it; the next full check refuses the site.
TEST_F(SiteSessionsTest, ResumptionEndsAtTheBoundFromTheLastFullCheck) {
  for (const Version& v : kVersions) {
    SCOPED_TRACE(v.name);
    UseCertificate(3600 * 24 * 30);
    const auto cache = NewCache();
    EXPECT_FALSE(Resumes(*cache, "site.test:443", v.version));
    now_ += kit::kSessionCheckLifetime / 2;
    EXPECT_TRUE(Resumes(*cache, "site.test:443", v.version));
    UseCertificate(3600 * 24 * 30, true);
    now_ += kit::kSessionCheckLifetime / 2 + 1;
    EXPECT_FALSE(Connect(*cache, "site.test:443", v.version).done) << "checked and refused";
    EXPECT_FALSE(Connect(*cache, "site.test:443", v.version).done);
    now_ = std::time(nullptr);
  }
}

TEST_F(SiteSessionsTest, ASessionWhoseChainEndedOrIsNoLongerTrustedIsNotResumed) {
  struct Case {
    const char* name;
    long certificateSeconds;  // the site's certificate ends this far from now
    std::time_t later;        // the next connection comes this much later
    bool trusted;             // the trust store still has the authority then
  };
  const Case cases[] = {
      {"the certificate ended", 600, 601, true},
      {"the authority left the store", 3600, 0, false},
  };
  for (const Version& v : kVersions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + ", " + c.name);
      UseCertificate(c.certificateSeconds);
      client_ = NewClient(true);
      const auto cache = NewCache();
      EXPECT_FALSE(Resumes(*cache, "site.test:443", v.version));
      EXPECT_GT(cache->Count(), 0u);
      now_ += c.later;
      client_ = NewClient(c.trusted);
      EXPECT_FALSE(Connect(*cache, "site.test:443", v.version).resumed);
      now_ = std::time(nullptr);
    }
  }
}

TEST_F(SiteSessionsTest, TheLeastRecentlyUsedSiteGoesFirst) {
  const auto cache = NewCache(2);
  for (const char* site : {"a.test:443", "b.test:443", "a.test:443", "c.test:443"}) {
    Connect(*cache, site, TLS1_2_VERSION);
  }
  // a was used after b: b went when c came.
  EXPECT_TRUE(Resumes(*cache, "a.test:443", TLS1_2_VERSION));
  EXPECT_TRUE(Resumes(*cache, "c.test:443", TLS1_2_VERSION));
  EXPECT_FALSE(Resumes(*cache, "b.test:443", TLS1_2_VERSION));
}

}  // namespace
}  // namespace veq::test
