/*
 * Builds the world in a fixed order (namespace, cgroup, NAT table) and writes the JSON that points
 * a kit at it. The order matters because Reach loads its table into whatever namespace the process
 * is in at that moment. The same transparent member serves a kit inside the test and one started
 * as a separate printer process.
 */
#include "tests/kit/network/transparent_network.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/system/spawn.h"
#include "tests/support/await_file.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"

namespace veq::test {

std::unique_ptr<TransparentNetwork> TransparentNetwork::Enter(std::string& whyNot) {
  auto space =
      NetworkNamespace::Enter({std::string(kOriginHost) + "/32", std::string(kPassedHost) + "/32",
                               std::string(kOrigin6Host) + "/128"},
                              whyNot);
  // The failing step has filled whyNot; a later failure also destroys what the earlier steps made,
  // through the unique_ptrs.
  if (space == nullptr) return nullptr;
  auto cgroup = TestCgroup::Enter(whyNot);
  if (cgroup == nullptr) return nullptr;
  if (!Reach()) {
    whyNot = "nftables refused the NAT table that reaches the origins";
    return nullptr;
  }
  return std::unique_ptr<TransparentNetwork>(
      new TransparentNetwork(std::move(space), std::move(cgroup)));
}

bool TransparentNetwork::Reach() {
  const std::string script =
      std::string("table inet test_reach { chain out { type nat hook output priority 0; ") +
      "ip daddr " + kOrigin + " dnat ip to " + kOriginHost + "; ip daddr " + kPassed +
      " dnat ip to " + kPassedHost + "; ip6 daddr " + kOrigin6 + " dnat ip6 to " + kOrigin6Host +
      "; }; }";
  return NetworkNamespace::Run({"nft", script}) == 0;
}

std::string TransparentNetwork::TransparentConfig(const std::string& more) const {
  // The extra text lands straight after the cgroup's closing quote, so a non-empty one has to
  // begin with a comma.
  return R"("transparent": {"enabled": true, "port": )" + std::to_string(kTransparentPort) +
         R"(, "cgroup": ")" + cgroup_->Path() + "\"" + more + "}";
}

pid_t TransparentNetwork::StartPrinter(const std::string& folder, const std::string& output,
                                       const std::vector<std::string>& arguments) const {
  // File names are appended to the folder as they are, so it must end in a slash. Port 0 lets the
  // system choose, which is why the port file is needed; the transparent port stays fixed.
  WriteFile(folder + "printer.json", R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" +
                                         folder + R"(port", "stateFolder": ")" + folder +
                                         R"(printer", )" + TransparentConfig() + "}");
  ::unlink((folder + "port").c_str());  // a printer before may have left it
  std::vector<std::string> argv = {VEQ_EVENT_PRINTER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_t printer = -1;
  {
    // Set before the spawn and scoped to this block, so the variable is gone again before the wait
    // below.
    const ScopedEnv config("TESSALINE_KIT_CONFIG", (folder + "printer.json").c_str());
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    printer = SpawnProcess(argv, {}, fd);
    ::close(fd);
  }
  // The old port file was unlinked above, so the one awaited here can only come from this printer.
  if (printer > 0) AwaitFile(folder + "port");
  return printer;
}

}  // namespace veq::test
