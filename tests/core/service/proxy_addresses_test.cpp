// The explicit proxy's addresses the desktop program is told, from the kit's configuration as
// the kit reads it in the service.

#include "core/service/proxy_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

TEST(ProxyAddressesTest, OnePerListenAddressWithTheConfiguredOrWrittenPort) {
  test::TempDir dir;
  // Each row writes its own configuration to this one path, which the environment variable names
  // for the whole test.
  const std::string config = dir.Path() + "kit.json";
  const std::string portFile = dir.Path() + "kit.port";
  const test::ScopedEnv named("TESSALINE_KIT_CONFIG", config.c_str());
  const struct {
    const char* name;
    std::string json;
    const char* written;  // the port file's text; nullptr: none
    std::vector<std::string> addresses;
  } cases[] = {
      {"defaults", "{}", nullptr, {"http://127.0.0.1:7860", "http://[::1]:7860"}},
      {"own addresses and port",
       R"({"listen": ["192.0.2.7", "2001:db8::7"], "port": 8118})",
       nullptr,
       {"http://192.0.2.7:8118", "http://[2001:db8::7]:8118"}},
      {"a port picked at start",
       R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" + portFile + R"("})",
       "40123\n",
       {"http://127.0.0.1:40123"}},
      {"picked, not written yet", R"({"port": 0, "portFile": ")" + portFile + R"("})", nullptr, {}},
      {"picked, no port file", R"({"port": 0})", nullptr, {}},
      {"a configuration the kit refuses", R"({"port": "many"})", nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(config, c.json);
    // Both files outlast a row. Without this, "picked, not written yet" would find the 40123 left
    // by the row before it and give an address. When there is no such file the call just fails,
    // which is ignored.
    std::remove(portFile.c_str());
    if (c.written != nullptr) test::WriteFile(portFile, c.written);
    // The order of the addresses counts too: it follows "listen". IPv6 addresses stand in
    // brackets, the port file's line end is dropped, and as long as no port is known the list is
    // empty.
    EXPECT_EQ(ExplicitProxyAddresses(), c.addresses);
  }
}

}  // namespace
}  // namespace veq
