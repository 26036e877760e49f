#include "kit/network/kit_config.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::kit {
namespace {

TEST(KitConfigTest, DefaultsListenOnLoopbackOnOurPort) {
  const TKitConfig config = ParseKitConfig("{}");
  EXPECT_EQ(config.listen, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(config.port, kDefaultProxyPort);
  EXPECT_FALSE(config.transparent);
  EXPECT_EQ(config.stateFolder, "/var/lib/tessaline-kit");
  EXPECT_EQ(config.limits.headBytes, 16384u);
  EXPECT_EQ(config.limits.headTimeout, std::chrono::seconds(10));
  EXPECT_GE(config.WorkerCount(), 4u);
  EXPECT_TRUE(config.UpstreamAllowed(*TIpAddress::Parse("203.0.113.5")));
}

TEST(KitConfigTest, ReadsEveryKey) {
  const TKitConfig config = ParseKitConfig(R"({
    "listen": ["::1"], "port": 0, "portFile": "/tmp/p", "cgroup": "/sys/fs/cgroup/test",
    "transparent": {"enabled": true, "port": 9000},
    "resolverOverrides": {"Local.Tessaline.Test": ["192.0.2.1", "::1"]},
    "extraCaFile": "/tmp/ca.pem", "allowedUpstreamRanges": ["127.0.0.0/8", "::1"],
    "resolverServers": ["192.0.2.53", "192.0.2.54:5353", "::1", "[::1]:5353"],
    "workers": 3, "limits": {"headBytes": 100, "headTimeoutMs": 5, "connectTimeoutMs": 7,
    "resolveTimeoutMs": 8, "keptIdleTimeoutMs": 9, "tunnelIdleTimeoutMs": 10,
    "unusedTunnelTimeoutMs": 11, "maxConnections": 12, "connectionsPerProgram": 13,
    "connectionsPerUser": 14},
    "stateFolder": "/tmp/state"})");
  EXPECT_EQ(config.listen, std::vector<std::string>{"::1"});
  EXPECT_EQ(config.port, 0);
  EXPECT_EQ(config.portFile, "/tmp/p");
  EXPECT_TRUE(config.transparent);
  EXPECT_EQ(config.transparentPort, 9000);
  EXPECT_EQ(config.cgroup, "/sys/fs/cgroup/test");
  ASSERT_EQ(config.resolverOverrides.count("local.tessaline.test"), 1u);
  EXPECT_EQ(config.resolverOverrides.at("local.tessaline.test").size(), 2u);
  EXPECT_EQ(config.extraCaFile, "/tmp/ca.pem");
  EXPECT_EQ(config.WorkerCount(), 3u);
  EXPECT_EQ(config.limits.headBytes, 100u);
  EXPECT_EQ(config.limits.headTimeout, std::chrono::milliseconds(5));
  EXPECT_EQ(config.limits.connectTimeout, std::chrono::milliseconds(7));
  EXPECT_EQ(config.limits.resolveTimeout, std::chrono::milliseconds(8));
  EXPECT_EQ(config.limits.keptIdleTimeout, std::chrono::milliseconds(9));
  EXPECT_EQ(config.limits.tunnelIdleTimeout, std::chrono::milliseconds(10));
  EXPECT_EQ(config.limits.unusedTunnelTimeout, std::chrono::milliseconds(11));
  EXPECT_EQ(config.limits.maxConnections, 12u);
  EXPECT_EQ(config.limits.connectionsPerProgram, 13u);
  EXPECT_EQ(config.limits.connectionsPerUser, 14u);
  EXPECT_EQ(config.resolverServers,
            (std::vector<std::string>{"192.0.2.53", "192.0.2.54:5353", "::1", "[::1]:5353"}));
  EXPECT_EQ(config.stateFolder, "/tmp/state");
  // A file written when the cap was per client address still loads, as the cap per program.
  EXPECT_EQ(
      ParseKitConfig(R"({"limits": {"connectionsPerClient": 7}})").limits.connectionsPerProgram,
      7u);
  // So does one written when only transparent mode followed a cgroup.
  EXPECT_EQ(ParseKitConfig(R"({"transparent": {"cgroup": "/sys/fs/cgroup/old"}})").cgroup,
            "/sys/fs/cgroup/old");
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {{"127.1.2.3", true},
                        {"::1", true},
                        {"::ffff:127.0.0.1", true},
                        {"10.0.0.1", false},
                        {"::2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(config.UpstreamAllowed(*TIpAddress::Parse(c.address)), c.allowed);
  }
}

TEST(KitConfigTest, BadInputNamesTheKey) {
  struct Case {
    const char* json;
    const char* named;
  };
  const Case cases[] = {
      {"[]", "not a JSON object"},
      {"{", "not valid JSON"},
      {R"({"port": 70000})", "\"port\""},
      {R"({"port": "80"})", "\"port\""},
      {R"({"listen": ["localhost"]})", "\"listen\""},
      {R"({"listen": "127.0.0.1"})", "\"listen\""},
      {R"({"allowedUpstreamRanges": ["10.0.0.0/33"]})", "\"allowedUpstreamRanges\""},
      {R"({"transparent": {"enabled": 1}})", "\"transparent.enabled\""},
      {R"({"limits": {"headByte": 1}})", "\"limits.headByte\""},
      {R"({"resolverOverrides": {"a": ["nope"]}})", "\"resolverOverrides.a\""},
      {R"({"resolverServers": ["dns.test"]})", "\"resolverServers\""},
      {R"({"resolverServers": ["[::1]"]})", "\"resolverServers\""},
      {R"({"resolverServers": ["[192.0.2.53]:53"]})", "\"resolverServers\""},
      {R"({"resolverServers": ["192.0.2.53:0"]})", "\"resolverServers\""},
      {R"({"resolverServers": ["192.0.2.53:"]})", "\"resolverServers\""},
      {R"({"limits": {"connectionsPerProgram": -1}})", "\"connectionsPerProgram\""},
      {R"({"limits": {"headTimeoutMs": 0}})", "\"headTimeoutMs\" must be a whole number from 1"},
      {R"({"limits": {"unusedTunnelTimeoutMs": 0}})", "\"unusedTunnelTimeoutMs\""},
      {R"({"limits": {"headBytes": 0}})", "\"headBytes\""},
      {R"({"worker": 1})", "\"worker\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      ParseKitConfig(c.json);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
    }
  }
}

TEST(KitConfigTest, LoadsTheFileTheEnvironmentNames) {
  test::TempDir dir;
  test::WriteFile(dir.Path() + "kit.json", R"({"port": 1234})");
  {
    test::ScopedEnv named(kConfigVariable, (dir.Path() + "kit.json").c_str());
    EXPECT_EQ(LoadKitConfig().port, 1234);
  }
  test::ScopedEnv missing(kConfigVariable, (dir.Path() + "missing.json").c_str());
  EXPECT_THROW(LoadKitConfig(), std::runtime_error);
}

}  // namespace
}  // namespace veq::kit
