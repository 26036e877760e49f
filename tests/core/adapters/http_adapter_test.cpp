/*
 * Checks how the HTTP adapter turns protocol-layer objects into verdicts, connection flags, URLs
 * and transactions. A test opens connections through the fixture, builds objects by hand and feeds
 * them in with Part, which returns a verdict, or Whole, which tells whether the adapter took the
 * object. It then compares that result with what the owner's callbacks recorded and with the
 * adapter's own state. Order matters within a test, since a connection's flags and open
 * transactions carry over from one object to the next.
 */
#include "core/adapters/http_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/adapters/redirector_hosts.h"
#include "foundation/filters/maker_settings.h"
#include "http/messages/pf_object_wrapper.h"
#include "tests/core/adapters/adapter_fixture.h"

namespace veq {
namespace {

using test::KitObject;
using test::kRequestHeaders;
using test::kRequestLine;
using test::kResponseBody;
using test::kResponseHeaders;
using test::kResponseLine;

// Opens the adapter's connection lookup to the test.
class TestHttpAdapter final : public TNFSDKHttpAdapter {
 public:
  using TNFSDKHttpAdapter::FindConnection;
  using TNFSDKHttpAdapter::TNFSDKHttpAdapter;
};

class HttpAdapterTest : public test::AdapterFixture<TestHttpAdapter> {
 protected:
  // The hosts the adapter asks about; answers `allow`.
  void AskHosts(bool allow) {
    // The answer is captured by value, so a test that needs another answer has to call this again.
    // The flag reaches the handler as true: a host is allowed unless the owner says no.
    adapter_.SetOnProcessHostHTTPS(
        [this, allow](TNFSDKHttpAdapter&, const std::string& host, bool& isAllowed) {
          asked_.push_back(host);
          EXPECT_TRUE(isAllowed);
          isAllowed = allow;
        });
  }
  // The server name travels as the object's first text, and an empty one stands for a handshake
  // without SNI.
  int Handshake(ENDPOINT_ID id, std::string_view host) {
    const KitObject hello(PF_OBJECT_TLS_HANDSHAKE_OUTGOING, host, "", "", 1);
    return Part(id, hello);
  }
  // Builds the message straight from the object instead of sending it through Part or Whole, so a
  // case needs no exchange. The id still matters: it ties the message to a connection, whose
  // secure state picks the scheme for HTTP/1.
  std::string Url(ENDPOINT_ID id, int type, std::string_view status, std::string_view headers) {
    const KitObject object(type, status, headers, "");
    TPFHTTPObjectWrapper wrapper(object.Get(), false);
    const IHttpMessagePtr message = CreateHttpMessageFromWrapper(false, wrapper, id);
    return adapter_.ExtractURL(*message);
  }

  // Hosts in the order they were asked about. AskHosts does not empty it.
  std::vector<std::string> asked_;
};

TEST_F(HttpAdapterTest, TheTlsHandshakeIsDecryptedAsTheOwnerDecides) {
  const std::string selfHost(kSelfHost);
  const std::string tunnel = "tunnel." VEQ_MAKER_DOMAIN;
  const std::string tunnelUpper = "TUNNEL." VEQ_MAKER_DOMAIN;
  // The verdict is the raw value Part returns. The self host gets 1 although the owner would
  // decline, and its empty asked list shows the owner had no say. The tunnel host is asked about
  // and allowed, yet gets 4 and not the 1 of an allowed host. Names are normalized before they are
  // asked about or stored: "Bank.Example." loses its capitals and its final dot.
  const struct {
    const char* name;
    std::vector<std::uint8_t> remote;
    std::string sni;
    bool allow;
    int verdict;
    std::vector<std::string> asked;
    std::string host;  // the connection's TLS host name
  } rows[] = {
      {"a host the owner allows",
       {93, 184, 216, 34},
       "example.org",
       true,
       1,
       {"example.org"},
       "example.org"},
      {"a host the owner declines",
       {93, 184, 216, 34},
       "bank.example",
       false,
       3,
       {"bank.example"},
       "bank.example"},
      {"no SNI: the address is asked", {192, 168, 1, 20}, "", false, 3, {"192.168.1.20"}, ""},
      {"the self host, never asked", {192, 0, 2, 1}, selfHost, false, 1, {}, selfHost},
      {"the tunnel host in any case", {93, 184, 216, 34}, tunnelUpper, true, 4, {tunnel}, tunnel},
      {"a name in another spelling",
       {93, 184, 216, 34},
       "Bank.Example.",
       false,
       3,
       {"bank.example"},
       "bank.example"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with an empty list, a handler giving its own answer and a new connection, so
    // no host name or decision leaks in from the row before.
    asked_.clear();
    AskHosts(row.allow);
    const ENDPOINT_ID id = Connect(row.remote);
    EXPECT_EQ(Handshake(id, row.sni), row.verdict);
    EXPECT_EQ(asked_, row.asked);
    EXPECT_EQ(adapter_.FindConnection(id)->GetTLSHostname(), row.host);
  }
  EXPECT_TRUE(Logged(0, "SSL handshake without SNI, using remote IP: 192.168.1.20"));
  EXPECT_TRUE(Logged(0, "SSL handshake initiated to: example.org"));
}

TEST_F(HttpAdapterTest, TheServerNameOfTheTunnelIsBlocked) {
  const ENDPOINT_ID id = Connect();
  // No handler is set yet, so this block is the adapter's own decision, made whatever the case of
  // the name.
  const KitObject tunnel(PF_OBJECT_TLS_SERVER_NAME, "Tunnel." VEQ_MAKER_DOMAIN, "", "", 1);
  EXPECT_EQ(Part(id, tunnel), PF_PART_BLOCK);
  const KitObject other(PF_OBJECT_TLS_SERVER_NAME, "example.org", "", "", 1);
  EXPECT_EQ(Part(id, other), PF_PART_FILTER) << "filtered unless the owner says otherwise";
  // The owner refuses the hosts it blocks as a whole, and lets pass raw those it filters nothing
  // on.
  std::vector<std::string> asked;
  // The verdict comes in as Filtered, and a handler that leaves it alone keeps it, as happens for
  // example.org. Blocked becomes PF_PART_BLOCK and Unfiltered becomes PF_PART_BYPASS. The handler
  // refers to locals of this test, so it must not be called after the body returns.
  adapter_.SetOnProcessTunnelHost([&](TNFSDKHttpAdapter&, const std::string& host,
                                      const IConnectionPtr& connection, TTunnelHost& verdict) {
    asked.push_back(host);
    EXPECT_EQ(connection, adapter_.FindConnection(id));
    EXPECT_EQ(verdict, TTunnelHost::Filtered);
    if (host == "ads.example") verdict = TTunnelHost::Blocked;
    if (host == "bank.example") verdict = TTunnelHost::Unfiltered;
  });
  const KitObject blocked(PF_OBJECT_TLS_SERVER_NAME, "ads.example", "", "", 1);
  EXPECT_EQ(Part(id, blocked), PF_PART_BLOCK);
  EXPECT_EQ(Part(id, other), PF_PART_FILTER);
  const KitObject unfiltered(PF_OBJECT_TLS_SERVER_NAME, "bank.example", "", "", 1);
  EXPECT_EQ(Part(id, unfiltered), PF_PART_BYPASS);
  // example.org was sent twice but is listed once, because the first time came before the handler
  // was set.
  EXPECT_EQ(asked, (std::vector<std::string>{"ads.example", "example.org", "bank.example"}));
  const KitObject incoming(PF_OBJECT_TLS_HANDSHAKE_INCOMING, "", "", "", 1);
  EXPECT_EQ(Part(id, incoming), PF_PART_BYPASS);
}

TEST_F(HttpAdapterTest, AnEstablishedTlsPartMarksTheConnectionSecureAndClearsItsHttpFlags) {
  const ENDPOINT_ID id = Connect();
  const IConnectionPtr connection = adapter_.FindConnection(id);
  // One HTTP/2 object sets both flags, since HTTP/2 counts as HTTP too. This gives the TLS step
  // below something to clear.
  const KitObject h2(PF_OBJECT_HTTP2_REQUEST, test::Http2Line(1), ":path: /\r\n\r\n", "");
  EXPECT_EQ(Part(id, h2), PF_PART_FILTER);
  EXPECT_TRUE(connection->GetIsHttp());
  EXPECT_TRUE(connection->GetIsHttp2());
  EXPECT_TRUE(Logged(0, "Connection " + std::to_string(id) + " upgraded to HTTP/2"));

  // Once TLS is up, the protocol inside it is learned afresh from the next object. If the HTTP/2
  // flag survived, the HTTP/1 response further down would leave the connection marked as both. The
  // log line has no host name because no handshake came first on this connection.
  const KitObject established(PF_OBJECT_TLS_ESTABLISHED, "", "", "", 1);
  EXPECT_EQ(Part(id, established), PF_PART_FILTER);
  EXPECT_TRUE(connection->GetIsSecure());
  EXPECT_FALSE(connection->GetIsHttp());
  EXPECT_FALSE(connection->GetIsHttp2());
  EXPECT_TRUE(Logged(0, "SSL connection established (no hostname)"));

  const KitObject h1(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, "");
  EXPECT_EQ(Part(id, h1), PF_PART_FILTER);
  EXPECT_TRUE(connection->GetIsHttp());
  EXPECT_FALSE(connection->GetIsHttp2());
}

TEST_F(HttpAdapterTest, ExtractsTheUrlOfARequest) {
  const ENDPOINT_ID plain = Connect();
  const ENDPOINT_ID secure = Connect();
  const KitObject established(PF_OBJECT_TLS_ESTABLISHED, "", "", "", 1);
  ASSERT_EQ(Part(secure, established), PF_PART_FILTER);
  // An empty url means none could be built: a method not accepted, no host, or no path. HTTP/2
  // gives https even on the plain connection, takes Host when :authority is absent, and gets its
  // missing slash, so "x/y" becomes "/x/y".
  const struct {
    const char* name;
    ENDPOINT_ID id;
    int type;
    std::string status;
    std::string headers;
    std::string url;
  } rows[] = {
      {"plain HTTP/1", plain, PF_OBJECT_HTTP_REQUEST, "GET /a?b=1 HTTP/1.1\r\n",
       "Host: example.org\r\n\r\n", "http://example.org/a?b=1"},
      {"secure HTTP/1", secure, PF_OBJECT_HTTP_REQUEST, "POST /form HTTP/1.1\r\n",
       "Host: example.org\r\n\r\n", "https://example.org/form"},
      {"a method outside the list", plain, PF_OBJECT_HTTP_REQUEST, "TRACE /a HTTP/1.1\r\n",
       "Host: example.org\r\n\r\n", ""},
      {"no Host", plain, PF_OBJECT_HTTP_REQUEST, "GET /a HTTP/1.1\r\n", "Accept: */*\r\n\r\n", ""},
      {"HTTP/2 without a leading slash", plain, PF_OBJECT_HTTP2_REQUEST, test::Http2Line(3),
       ":method: GET\r\n:authority: example.org\r\n:path: x/y\r\n\r\n", "https://example.org/x/y"},
      {"HTTP/2 with Host only", plain, PF_OBJECT_HTTP2_REQUEST, test::Http2Line(3),
       ":method: GET\r\nhost: example.net\r\n:path: /\r\n\r\n", "https://example.net/"},
      {"HTTP/2 without :path", plain, PF_OBJECT_HTTP2_REQUEST, test::Http2Line(3),
       ":method: CONNECT\r\n:authority: example.org\r\n\r\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Url(row.id, row.type, row.status, row.headers), row.url);
  }
}

TEST_F(HttpAdapterTest, PassesAnExchangeAfterRaisingItsEvents) {
  const ENDPOINT_ID id = Connect();
  std::vector<std::string> seen;
  adapter_.SetOnProcessRequest([&](TNFSDKHttpAdapter&, const IHttpMessagePtr& message,
                                   const IHttpTransactionPtr& transaction,
                                   const IConnectionPtr& connection) {
    seen.push_back("request " + message->GetURL());
    EXPECT_EQ(transaction->GetRequest(), message);
    EXPECT_EQ(connection->GetEndpointId(), id);
  });
  adapter_.SetOnProcessResponse([&](TNFSDKHttpAdapter&, const IHttpMessagePtr& message,
                                    const IHttpTransactionPtr& transaction, const IConnectionPtr&) {
    // A response line carries no URL, so the one seen here is that of the request it was paired
    // with.
    seen.push_back("response " + message->GetURL());
    EXPECT_EQ(transaction->GetResponse(), message);
  });
  const KitObject request(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
  EXPECT_TRUE(Whole(id, request));
  // The request's transaction stays open until the whole response has been handled, then goes.
  EXPECT_EQ(adapter_.TransactionCount(), 1);
  const KitObject response(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, kResponseBody);
  EXPECT_TRUE(Whole(id, response));
  EXPECT_EQ(adapter_.TransactionCount(), 0);

  EXPECT_EQ(seen, (std::vector<std::string>{"request http://example.org/page",
                                            "response http://example.org/page"}));
  // Comparing addresses and not contents shows that an exchange nobody changed is posted as the
  // very same objects, request first.
  const std::vector<test::PostedCopy> posted = kit_.Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].Object, request.Get());
  EXPECT_EQ(posted[1].Object, response.Get());
  const KitObject handshake(PF_OBJECT_TLS_HANDSHAKE_OUTGOING, "example.org", "", "", 1);
  EXPECT_FALSE(Whole(id, handshake));  // the caller posts what the adapter does not take
}

TEST_F(HttpAdapterTest, TheSweepDropsTransactionsIdleForLongerThanTheExpiration) {
  const ENDPOINT_ID id = Connect();
  const KitObject request(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
  ASSERT_TRUE(Whole(id, request));
  EXPECT_EQ(adapter_.GetRequestExpiration(), 60);

  // The limit is exclusive: at exactly 60 seconds idle the transaction stays, at 61 it goes.
  // Moving the test's clock and calling the sweep directly avoids any real waiting.
  now_ += std::chrono::seconds(60);
  adapter_.CleanupExpiredTransactions();
  EXPECT_EQ(adapter_.TransactionCount(), 1);
  now_ += std::chrono::seconds(1);
  adapter_.CleanupExpiredTransactions();
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

TEST_F(HttpAdapterTest, TheSweepStopsAndStartsAgainWhileTheAdapterLives) {
  // Sweeping is already on when the test starts, and each switch must show in the getter as soon
  // as the setter returns.
  EXPECT_TRUE(adapter_.GetCleanupEnabled());
  adapter_.SetCleanupEnabled(false);
  EXPECT_FALSE(adapter_.GetCleanupEnabled());
  adapter_.SetCleanupEnabled(true);
  EXPECT_TRUE(adapter_.GetCleanupEnabled());
}

TEST_F(HttpAdapterTest, ClosingTheConnectionDropsItsTransactions) {
  const ENDPOINT_ID id = Connect();
  const ENDPOINT_ID other = Connect();
  // The same object goes to both connections, yet two transactions result, because they belong to
  // their connection. Closing one must leave the other's alone, hence a count of 1 and not 0.
  const KitObject request(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
  ASSERT_TRUE(Whole(id, request));
  ASSERT_TRUE(Whole(other, request));
  Close(id);
  EXPECT_EQ(adapter_.TransactionCount(), 1);
  EXPECT_FALSE(adapter_.HasConnection(id));
}

}  // namespace
}  // namespace veq
