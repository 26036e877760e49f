// What sockets whose holder cannot be found cost the owner lookup, read from the real /proc:
// this process holds `descriptors` open files (a user's idle connections stand in for them) and
// asks about one socket of its own user that no process holds every 5 ms, 200 a second, for two
// seconds. `cpu_ms_per_s` is the lookup's processor time per second of that.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/proxy_bench_tools.h"
#include "kit/network/process_lookup.h"

namespace {

double ThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Opens `count` descriptors on /dev/null; empty when the open file limit will not allow it.
std::vector<int> OpenMany(int count) {
  veq::bench::RaiseOpenFileLimit();
  std::vector<int> opened;
  for (int i = 0; i < count; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    opened.push_back(fd);
  }
  return opened;
}

void BM_UnfoundSocketsOfOneUser(benchmark::State& state) {
  std::vector<int> held = OpenMany(static_cast<int>(state.range(0)));
  if (held.size() != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the open file limit is too low");
  }
  std::uint64_t inode = 4'000'000'000;
  for (auto _ : state) {
    veq::kit::TProcessLookup lookup;
    double cpu = 0;
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto next = start; next < start + std::chrono::seconds(2);
         next += std::chrono::milliseconds(5)) {
      std::this_thread::sleep_until(next);
      const double before = ThreadCpuMs();
      lookup.FindHolders({{++inode, static_cast<std::uint32_t>(::getuid())}},
                         [](std::size_t, std::uint32_t) {});
      cpu += ThreadCpuMs() - before;
      ++asked;
    }
    state.counters["cpu_ms_per_s"] = cpu / 2;
    state.counters["asked"] = asked;
  }
  for (const int fd : held) ::close(fd);
}
BENCHMARK(BM_UnfoundSocketsOfOneUser)
    ->Arg(1000)
    ->Arg(15000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
