// Transparent mode beside the programs it leaves alone and the programs it filters, in the kit
// tests' network namespace and cgroup (tests/kit/network/transparent_network.h): the kit is the
// event printer in a process of its own, listing /usr/bin/curl, its socket program attached to
// the bench's cgroup; a copy of curl at another path, and this process, are unlisted programs.
// Clients dial the origins' TEST-NET-2 address, which the namespace's NAT table sends on to them
// over loopback.
//
// Each benchmark is a number of rounds, and each round runs every variant once, the order turned
// round from one round to the next, so that the machine's load falls on all alike:
//   BM_UnlistedBulk: the unlisted curl downloads kBulkBytes, the kit not running ("off") and
//     running ("on", started before the transfer and stopped after it); curl's own times.
//   BM_UnlistedConnections: this process makes kConnections new connections, each a small
//     request and its answer to the end, off and on; the median and mean of their times.
//   BM_UnlistedNewPrograms: kPrograms unlisted curl processes (fork, exec, connect), one small
//     fetch each, off and on; each process's time from its start to its end, and the kit's CPU
//     time per process started while on.
//   BM_ListedBulk: /usr/bin/curl downloads kBulkBytes through transparent mode, through the
//     explicit proxy by CONNECT and by an absolute-form GET, the kit relaying its data events.
// `diverted` counts the connections that reached the kit's transparent port while it ran (an
// nftables counter of the bench's). Needs root: skipped with the reason elsewhere.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/system/spawn.h"
#include "tests/kit/network/test_origin.h"
#include "tests/kit/network/transparent_network.h"
#include "tests/support/file_io.h"
#include "tests/support/loopback_accept_loop.h"
#include "tests/support/send_all.h"
#include "tests/support/temp_dir.h"

namespace {

using veq::test::kOrigin;
using veq::test::kOriginHost;
using veq::test::kTransparentPort;
using veq::test::NetworkNamespace;
using veq::test::TransparentNetwork;

constexpr std::size_t kBulkBytes = std::size_t{256} << 20;
constexpr int kConnections = 1000;
constexpr int kPrograms = 40;
constexpr const char* kListed = "/usr/bin/curl";
// curl's own proxy settings from the environment left out.
const std::vector<std::string> kStraight = {"--noproxy", "*"};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// Answers every request with kBulkBytes and closes, one connection at a time.
void ServeBulk(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
  const std::string chunk(1 << 20, 'x');
  if (veq::test::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBulkBytes) +
                                 "\r\nConnection: close\r\n\r\n")) {
    for (std::size_t sent = 0; sent < kBulkBytes && veq::test::SendAll(fd, chunk);) {
      sent += chunk.size();
    }
  }
  ::close(fd);
}

// The set-up every benchmark shares: the namespace and cgroup, the origins, the unlisted copy of
// curl and the counter of diverted connections. `failure` says why it cannot run here.
class World {
 public:
  World() {
    if (::geteuid() != 0) {
      failure_ = "needs root (a network namespace, nftables, a cgroup and a BPF program)";
      return;
    }
    network_ = TransparentNetwork::Enter(failure_);
    if (network_ == nullptr) return;
    // After the kit's NAT chain: a diverted connection's first packet goes to the kit's port.
    if (NetworkNamespace::Run({"nft",
                               "table inet bench_diverted { chain out { type filter hook "
                               "output priority 10; tcp dport " +
                                   std::to_string(kTransparentPort) +
                                   " tcp flags & (syn | ack) == syn counter; }; }"}) != 0) {
      failure_ = "nftables refused the bench's counter table";
      return;
    }
    std::filesystem::copy_file(kListed, dir_.Path() + "curl");
    small_ = std::make_unique<veq::test::TestOrigin>(kOriginHost, 0);
    bulk_ = std::make_unique<veq::test::LoopbackAcceptLoop>("bulk origin", ServeBulk, kOriginHost);
  }
  ~World() {
    bulk_.reset();
    small_.reset();
    if (network_ != nullptr) NetworkNamespace::Run({"nft", "delete table inet bench_diverted"});
  }

  const std::string& Failure() const { return failure_; }
  const std::string& Folder() const { return dir_.Path(); }
  std::string Unlisted() const { return dir_.Path() + "curl"; }
  std::string BulkUrl() const {
    return std::string("http://") + kOrigin + ":" + std::to_string(bulk_->Port()) + "/bulk";
  }
  std::uint16_t SmallPort() const { return small_->Port(); }
  std::string SmallUrl(const std::string& target) const {
    return std::string("http://") + kOrigin + ":" + std::to_string(SmallPort()) + target;
  }
  const TransparentNetwork& Network() const { return *network_; }

  // Connections diverted to the kit so far.
  static std::uint64_t Diverted() {
    const std::string chain =
        NetworkNamespace::Output({"nft", "list", "chain", "inet", "bench_diverted", "out"});
    const std::size_t at = chain.find("packets ");
    return at == std::string::npos ? 0 : std::stoull(chain.substr(at + 8));
  }

 private:
  std::string failure_;
  veq::test::TempDir dir_;
  std::unique_ptr<TransparentNetwork> network_;
  std::unique_ptr<veq::test::TestOrigin> small_;
  std::unique_ptr<veq::test::LoopbackAcceptLoop> bulk_;
};

// The kit running (the event printer listing /usr/bin/curl) for the object's life; `failure`
// says why transparent mode is not on.
class Kit {
 public:
  explicit Kit(const World& world) : output_(world.Folder() + "printer.out") {
    pid_ = world.Network().StartPrinter(world.Folder(), output_, {"--program", kListed});
    const std::string printed = veq::test::ReadFile(output_);
    if (pid_ < 0) {
      failure_ = "the event printer did not start";
    } else if (const std::size_t off = printed.find("transparent mode is off");
               off != std::string::npos) {
      failure_ = printed.substr(off, printed.find('\n', off) - off);
    }
    port_ = std::stoi("0" + veq::test::ReadFile(world.Folder() + "port"));
  }
  ~Kit() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    veq::WaitForExit(pid_, -1);
  }
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  const std::string& Failure() const { return failure_; }
  // The kit's CPU time so far, user and system, in seconds (/proc/<pid>/stat).
  double CpuSeconds() const {
    std::string stat = veq::test::ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stod(field);  // utime, stime
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  std::string ProxyUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string output_;
  std::string failure_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// One curl run with its output in the folder's curl.out: its wall time in seconds, negative
// when it failed or `answers` of the small origin's answers did not all come.
double RunCurl(const World& world, const std::vector<std::string>& argv, int answers = 0) {
  const std::string output = world.Folder() + "curl.out";
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const Clock::time_point start = Clock::now();
  const pid_t pid = veq::SpawnProcess(argv, {}, fd);
  ::close(fd);
  const int code = pid < 0 ? -1 : veq::WaitForExit(pid, -1);
  const double seconds = Seconds(Clock::now() - start);
  if (code != 0) return -1;
  const std::string printed = veq::test::ReadFile(output);
  int found = 0;
  for (std::size_t at = printed.find("origin "); at != std::string::npos;
       at = printed.find("origin ", at + 1)) {
    ++found;
  }
  return found == answers ? seconds : -1;
}

// curl downloading the bulk answer with the arguments before the URL: curl's own time of the
// transfer, connect to last byte (-1 when it failed or fell short).
double Download(const World& world, const std::string& curl,
                const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {
      curl, "-q", "-s", "-o", "/dev/null", "-w", "%{size_download} %{time_total}"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(world.BulkUrl());
  if (RunCurl(world, argv) < 0) return -1;
  std::istringstream words(veq::test::ReadFile(world.Folder() + "curl.out"));
  std::size_t size = 0;
  double seconds = -1;
  words >> size >> seconds;
  return size == kBulkBytes ? seconds : -1;
}

double MebibytesPerSecond(double seconds) {
  return seconds > 0 ? static_cast<double>(kBulkBytes) / (1 << 20) / seconds : 0;
}

double Sum(const std::vector<double>& samples) {
  double sum = 0;
  for (const double one : samples) sum += one;
  return sum;
}

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// One new connection of this process to the small origin: connect, a small request and its
// answer to the end. Its time in seconds; -1 when no answer came. The kit judged this process
// unlisted at its start (its program is not curl), so it is an unlisted program.
double OneConnection(const World& world) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(world.SmallPort());
  ::inet_pton(AF_INET, kOrigin, &to.sin_addr);
  const Clock::time_point start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      veq::test::SendAll(fd, "GET /c HTTP/1.1\r\nHost: o\r\nConnection: close\r\n\r\n")) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  const double seconds = Seconds(Clock::now() - start);
  return answer.starts_with("HTTP/1.1 200") ? seconds : -1;
}

// The benchmark's rounds: in each, `each(samples)` with the kit off and on, in turn, the kit
// started and stopped around the second. Its samples go into `off` and `on`, the connections
// that reached the kit while on into `diverted`, and the kit's CPU time meanwhile into
// `kitSeconds`; false when a run failed (the state says why when the kit did not start).
template <typename Each>
bool OffAndOn(benchmark::State& state, const World& world, Each each, std::vector<double>& off,
              std::vector<double>& on, std::uint64_t& diverted, double* kitSeconds = nullptr) {
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t turn = 0; turn < 2; ++turn) {
      if ((turn + round) % 2 == 0) {
        if (!each(off)) return false;
        continue;
      }
      const Kit kit(world);
      if (!kit.Failure().empty()) {
        state.SkipWithError(kit.Failure().c_str());
        return false;
      }
      const std::uint64_t before = World::Diverted();
      const double cpu = kit.CpuSeconds();
      if (!each(on)) return false;
      diverted += World::Diverted() - before;
      if (kitSeconds != nullptr) *kitSeconds += kit.CpuSeconds() - cpu;
    }
    ++round;
  }
  return true;
}

void BM_UnlistedBulk(benchmark::State& state) {
  const World world;
  if (!world.Failure().empty()) return state.SkipWithError(world.Failure().c_str());
  std::vector<double> off, on;
  std::uint64_t diverted = 0;
  const auto download = [&](std::vector<double>& samples) {
    samples.push_back(Download(world, world.Unlisted(), kStraight));
    return samples.back() > 0;
  };
  if (!OffAndOn(state, world, download, off, on, diverted)) {
    if (!state.error_occurred()) state.SkipWithError("a download failed");
    return;
  }
  state.counters["off_MiB_s"] = MebibytesPerSecond(Sum(off) / static_cast<double>(off.size()));
  state.counters["on_MiB_s"] = MebibytesPerSecond(Sum(on) / static_cast<double>(on.size()));
  state.counters["on_vs_off"] = Sum(off) / Sum(on);
  state.counters["diverted"] = static_cast<double>(diverted);
}
BENCHMARK(BM_UnlistedBulk)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnlistedConnections(benchmark::State& state) {
  const World world;
  if (!world.Failure().empty()) return state.SkipWithError(world.Failure().c_str());
  std::vector<double> off, on;
  std::uint64_t diverted = 0;
  const auto connections = [&](std::vector<double>& samples) {
    for (int i = 0; i < kConnections; ++i) {
      samples.push_back(OneConnection(world));
      if (samples.back() < 0) return false;
    }
    return true;
  };
  if (!OffAndOn(state, world, connections, off, on, diverted)) {
    if (!state.error_occurred()) state.SkipWithError("a connection got no answer");
    return;
  }
  state.counters["off_p50_us"] = Median(off) * 1e6;
  state.counters["on_p50_us"] = Median(on) * 1e6;
  state.counters["off_mean_us"] = Sum(off) / static_cast<double>(off.size()) * 1e6;
  state.counters["on_mean_us"] = Sum(on) / static_cast<double>(on.size()) * 1e6;
  state.counters["diverted"] = static_cast<double>(diverted);
}
BENCHMARK(BM_UnlistedConnections)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnlistedNewPrograms(benchmark::State& state) {
  const World world;
  if (!world.Failure().empty()) return state.SkipWithError(world.Failure().c_str());
  const std::vector<std::string> argv = {world.Unlisted(), "-q", "-s",
                                         "--noproxy",      "*",  world.SmallUrl("/new")};
  std::vector<double> off, on;
  std::uint64_t diverted = 0;
  double kitSeconds = 0;
  const auto programs = [&](std::vector<double>& samples) {
    for (int i = 0; i < kPrograms; ++i) {
      samples.push_back(RunCurl(world, argv, 1));
      if (samples.back() < 0) return false;
    }
    return true;
  };
  if (!OffAndOn(state, world, programs, off, on, diverted, &kitSeconds)) {
    if (!state.error_occurred()) state.SkipWithError("curl failed");
    return;
  }
  state.counters["off_p50_ms"] = Median(off) * 1e3;
  state.counters["on_p50_ms"] = Median(on) * 1e3;
  state.counters["off_mean_ms"] = Sum(off) / static_cast<double>(off.size()) * 1e3;
  state.counters["on_mean_ms"] = Sum(on) / static_cast<double>(on.size()) * 1e3;
  state.counters["kit_cpu_us_per_program"] = kitSeconds / static_cast<double>(on.size()) * 1e6;
  state.counters["diverted"] = static_cast<double>(diverted);
}
BENCHMARK(BM_UnlistedNewPrograms)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListedBulk(benchmark::State& state) {
  World world;
  if (!world.Failure().empty()) return state.SkipWithError(world.Failure().c_str());
  const Kit kit(world);
  if (!kit.Failure().empty()) return state.SkipWithError(kit.Failure().c_str());
  const std::vector<std::string> routes[] = {
      kStraight,                                      // transparent mode
      {"--noproxy", "", "-p", "-x", kit.ProxyUrl()},  // CONNECT
      {"--noproxy", "", "-x", kit.ProxyUrl()},        // absolute form
  };
  constexpr std::size_t kRoutes = std::size(routes);
  double seconds[kRoutes] = {};
  std::uint64_t diverted = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t turn = 0; turn < kRoutes; ++turn) {
      const std::size_t route = (turn + round) % kRoutes;
      const std::uint64_t before = World::Diverted();
      const double one = Download(world, kListed, routes[route]);
      if (one < 0) return state.SkipWithError("a download failed");
      seconds[route] += one;
      diverted += World::Diverted() - before;
    }
    ++round;
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["transparent_MiB_s"] = MebibytesPerSecond(seconds[0] / rounds);
  state.counters["connect_MiB_s"] = MebibytesPerSecond(seconds[1] / rounds);
  state.counters["absolute_MiB_s"] = MebibytesPerSecond(seconds[2] / rounds);
  state.counters["transparent_vs_connect"] = seconds[1] / seconds[0];
  state.counters["diverted"] = static_cast<double>(diverted);
}
BENCHMARK(BM_ListedBulk)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
