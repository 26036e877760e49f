#include "tests/kit/network/transparent_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/system/spawn.h"
#include "tests/support/file_io.h"

namespace veq::test {

CurlResult DirectCurl(const TempDir& dir, const std::string& url,
                      const std::vector<std::string>& prefix) {
  const std::string outputPath = dir.Path() + "direct.out";
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(),
              {"curl", "-q", "-s", "--noproxy", "*", "--max-time", "60", "-o", "-", url});
  CurlResult result;
  result.ProcessId = SpawnProcess(argv, {}, output);
  ::close(output);
  if (result.ProcessId < 0) return result;
  result.ExitCode = WaitForExit(result.ProcessId, -1);
  result.Body = ReadFile(outputPath);
  return result;
}

std::string NftTables() { return NetworkNamespace::Output({"nft", "list", "tables"}); }

void TransparentTest::SetUp() {
  std::string whyNot;
  space_ =
      NetworkNamespace::Enter({std::string(kOriginHost) + "/32", std::string(kPassedHost) + "/32",
                               std::string(kOrigin6Host) + "/128"},
                              whyNot);
  if (space_ == nullptr) GTEST_SKIP() << whyNot;
  cgroup_ = TestCgroup::Enter(whyNot);
  if (cgroup_ == nullptr) {
    space_.reset();
    GTEST_SKIP() << whyNot;
  }
  if (!Reach()) {
    cgroup_.reset();
    space_.reset();
    GTEST_SKIP() << "nftables refused the test's NAT table";
  }
  KitTest::SetUp();
  upstreamRanges_ = R"(["198.51.100.0/24", "2001:db8::/32"])";
  origin4_ = std::make_unique<TestOrigin>(kOriginHost, 80);
  passedOrigin_ = std::make_unique<TestOrigin>(kPassedHost, 80);
  origin6_ = std::make_unique<TestOrigin>(kOrigin6Host, 80);
}

void TransparentTest::TearDown() {
  if (space_ == nullptr) return;
  KitTest::TearDown();
  origin6_.reset();
  passedOrigin_.reset();
  origin4_.reset();
  cgroup_.reset();
  space_.reset();
}

std::string TransparentTest::TransparentConfig(const std::string& more) const {
  return R"("transparent": {"enabled": true, "port": )" + std::to_string(kTransparentPort) +
         R"(, "cgroup": ")" + cgroup_->Path() + "\"" + more + "}";
}

bool TransparentTest::Reach() {
  const std::string script =
      std::string("table inet test_reach { chain out { type nat hook output priority 0; ") +
      "ip daddr " + kOrigin + " dnat ip to " + kOriginHost + "; ip daddr " + kPassed +
      " dnat ip to " + kPassedHost + "; ip6 daddr " + kOrigin6 + " dnat ip6 to " + kOrigin6Host +
      "; }; }";
  return NetworkNamespace::Run({"nft", script}) == 0;
}

std::size_t TransparentTest::ConnectRequestsTo(const std::string& remote) const {
  std::size_t count = 0;
  for (const KitEvent& event : recorder_.Events()) {
    count += event.Name == "tcpConnectRequest" && event.Remote == remote ? 1 : 0;
  }
  return count;
}

}  // namespace veq::test
