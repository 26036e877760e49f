#include "core/connections/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/connections/connection_info.h"
#include "tests/core/connections/adapter_kit.h"

namespace veq {
namespace {

using test::ConnectionRecord;

const std::vector<std::uint8_t> kLocal4 = {10, 0, 0, 2};
const std::vector<std::uint8_t> kRemote4 = {93, 184, 216, 34};
const std::vector<std::uint8_t> kLocal6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const std::vector<std::uint8_t> kRemote6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0,
                                            0,    0,    0,    0,    0, 0, 0, 1};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { kit_.SetProcess(4242, u"/usr/lib/chromium/chrom\u00EDum"); }

  test::AdapterKit kit_;
};

TEST_F(ConnectionTest, ANewConnection) {
  const IConnectionPtr connection = CreateConnectionObject(77);
  EXPECT_EQ(connection->GetEndpointId(), 77u);
  EXPECT_EQ(connection->GetState(), TConnectionState::csNew);
  EXPECT_FALSE(connection->GetIsSecure());
  EXPECT_FALSE(connection->GetIsHttp());
  EXPECT_FALSE(connection->GetIsHttp2());
  EXPECT_EQ(connection->GetTLSHostname(), "");
  EXPECT_EQ(connection->GetHostString(), "");
  connection->Close();
  EXPECT_EQ(connection->GetState(), TConnectionState::csClosed);
}

TEST_F(ConnectionTest, FilledFromTheKitsRecord) {
  const struct {
    const char* name;
    NF_TCP_CONN_INFO info;
    TConnectionDirection direction;
    const char* local;
    std::uint16_t localPort;
    const char* remote;
    std::uint16_t remotePort;
    const char* appPath;
    const char* appFilename;
    const char* text;
  } cases[] = {
      {"ipv4", ConnectionRecord(2, 4242, 2, kLocal4, 50000, kRemote4, 443),
       TConnectionDirection::cdOutbound, "10.0.0.2", 50000, "93.184.216.34", 443,
       "/usr/lib/chromium/chrom\xC3\xADum", "chrom\xC3\xADum",
       "Connection to 93.184.216.34:443 from process 4242"},
      {"ipv6 inbound", ConnectionRecord(23, 4242, 1, kLocal6, 8080, kRemote6, 61000),
       TConnectionDirection::cdInbound, "fe80::2", 8080, "2001:db8::1", 61000,
       "/usr/lib/chromium/chrom\xC3\xADum", "chrom\xC3\xADum",
       "Connection to 2001:db8::1:61000 from process 4242"},
      {"family 0", ConnectionRecord(0, 7, 2, kLocal4, 1, kRemote4, 2),
       TConnectionDirection::cdOutbound, "", 0, "", 0, "", "", "Connection to :0 from process 7"},
      {"unknown family 99", ConnectionRecord(99, 7, 0, kLocal6, 1, kRemote6, 2),
       TConnectionDirection::cdInbound, "", 0, "", 0, "", "", "Connection to :0 from process 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnection connection(1);
    connection.Initialize(c.info);
    EXPECT_EQ(connection.GetProcessId(), c.info.processId);
    const std::uint32_t user = c.info.userId;  // a copy: the record is packed
    EXPECT_EQ(connection.GetUserId(), user);
    EXPECT_EQ(connection.GetDirection(), c.direction);
    EXPECT_EQ(connection.GetLocalAddress(), c.local);
    EXPECT_EQ(connection.GetLocalPort(), c.localPort);
    EXPECT_EQ(connection.GetRemoteAddress(), c.remote);
    EXPECT_EQ(connection.GetRemotePort(), c.remotePort);
    EXPECT_EQ(connection.GetAppPath(), c.appPath);
    EXPECT_EQ(connection.GetAppFilename(), c.appFilename);
    EXPECT_EQ(connection.GetState(), TConnectionState::csConnected);
    EXPECT_EQ(connection.GetConnectionInfo(), c.text);
  }
}

TEST_F(ConnectionTest, DescriptionsSayWhatWasSeen) {
  const struct {
    const char* name;
    const char* host;
    bool secure;
    bool http;
    bool http2;
    const char* text;
    const char* hostAndPort;
  } cases[] = {
      {"plain", "", false, false, false, "Connection to 93.184.216.34:443 from process 4242",
       "93.184.216.34:443"},
      {"tls host", "news.test", true, false, false,
       "Connection to news.test:443 from process 4242 (secure)", "news.test:443"},
      {"http", "", false, true, false, "Connection to 93.184.216.34:443 from process 4242 (HTTP)",
       "93.184.216.34:443"},
      {"http/2 over tls", "news.test", true, true, true,
       "Connection to news.test:443 from process 4242 (secure) (HTTP/2)", "news.test:443"},
      {"http/2 flag alone", "", false, false, true,
       "Connection to 93.184.216.34:443 from process 4242", "93.184.216.34:443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnection connection(1);
    FillConnectionFromInfo(connection, ConnectionRecord(2, 4242, 2, kLocal4, 1, kRemote4, 443));
    connection.SetTLSHostname(c.host);
    connection.SetIsSecure(c.secure);
    connection.SetIsHttp(c.http);
    connection.SetIsHttp2(c.http2);
    EXPECT_EQ(FormatConnectionInfo(connection), c.text);
    EXPECT_EQ(connection.GetRemoteHostAndPort(), c.hostAndPort);
  }
}

TEST_F(ConnectionTest, IsConnectionTo) {
  const struct {
    const char* name;
    const char* host;
    const char* address;
    std::uint16_t port;
    const char* domain;
    bool expected;
  } cases[] = {
      {"host is the domain", "example.test", "", 1, "example.test", true},
      {"one label in front", "ads.example.test", "", 1, "example.test", true},
      {"several labels in front", "a.b.example.test", "", 1, "example.test", true},
      {"same letters, no dot", "badexample.test", "", 1, "example.test", false},
      {"case counts", "ads.Example.test", "", 1, "example.test", false},
      {"domain longer than host", "test", "", 1, "example.test", false},
      {"no host, port 8443, address", "", "10.0.0.9", 8443, "10.0.0.9", true},
      {"no host, port 80, address", "", "10.0.0.9", 80, "10.0.0.9", true},
      {"no host, port 8080, other text", "", "10.0.0.9", 8080, "10.0.0.8", false},
      {"no host, port 22", "", "10.0.0.9", 22, "10.0.0.9", false},
      {"other host, web port, address", "other.test", "10.0.0.9", 443, "10.0.0.9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnection connection(1);
    connection.SetTLSHostname(c.host);
    connection.SetRemoteAddress(c.address);
    connection.SetRemotePort(c.port);
    EXPECT_EQ(connection.IsConnectionTo(c.domain), c.expected);
  }
}

}  // namespace
}  // namespace veq
