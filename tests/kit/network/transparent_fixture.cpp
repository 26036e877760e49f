/*
 * Runs curl in the test's namespace and brings the network, the kit fixture and three origins up
 * and down around a test. The network must exist before the origins, because they bind addresses
 * that belong to its namespace. SetUp returns early when the network is refused, yet gtest still
 * calls TearDown, so the null network_ is what tells teardown that nothing else was started.
 */
#include "tests/kit/network/transparent_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/system/spawn.h"
#include "tests/support/file_io.h"

namespace veq::test {

CurlResult DirectCurl(const TempDir& dir, const std::string& url,
                      const std::vector<std::string>& prefix,
                      const std::vector<std::string>& options) {
  const std::string outputPath = dir.Path() + "direct.out";
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<std::string> argv = prefix;
  // curl honours -q, which ignores the user's curlrc, only as its first argument; --noproxy *
  // overrides proxy variables in the environment. The caller's options follow, so a second
  // --max-time there replaces the 60 seconds.
  argv.insert(argv.end(), {"curl", "-q", "-s", "--noproxy", "*", "--max-time", "60", "-o", "-"});
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(url);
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
  network_ = TransparentNetwork::Enter(whyNot);
  if (network_ == nullptr) GTEST_SKIP() << whyNot;
  KitTest::SetUp();
  upstreamRanges_ = R"(["198.51.100.0/24", "2001:db8::/32"])";
  origin4_ = std::make_unique<TestOrigin>(kOriginHost, 80);
  passedOrigin_ = std::make_unique<TestOrigin>(kPassedHost, 80);
  origin6_ = std::make_unique<TestOrigin>(kOrigin6Host, 80);
}

void TransparentTest::TearDown() {
  if (network_ == nullptr) return;
  KitTest::TearDown();
  origin6_.reset();
  passedOrigin_.reset();
  origin4_.reset();
  network_.reset();
}

std::size_t TransparentTest::ConnectRequestsTo(const std::string& remote) const {
  std::size_t count = 0;
  for (const KitEvent& event : recorder_.Events()) {
    // The remote is compared as exact text, so the caller must spell it as the event does.
    count += event.Name == "tcpConnectRequest" && event.Remote == remote ? 1 : 0;
  }
  return count;
}

}  // namespace veq::test
