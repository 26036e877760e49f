// The kit's explicit proxy against a direct loopback connection: raw-relay throughput (and, for
// later comparisons, the same with data events through a relaying program), and the set-up cost
// of one proxied connection (head, resolution, process identification, rule, upstream connect,
// 200) while 1,000 other sockets are open in the process. Then HTTPS: throughput through TLS
// interception against direct TLS, and the handshake through interception with the host's leaf
// cached and on a cache miss. Then HTTP/1.1 through the protocol layer with a program that
// passes everything: the time of one small request on a kept connection (median and 99th
// percentile) and a large body's throughput, each against direct. Then a normal program's
// request while another holds thousands of idle connections. Last HTTP/2: h2load against
// nghttpd, straight or through interception with the pass policy on every stream.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/proxy_bench_tools.h"
#include "bench/tls_bench_peers.h"
#include "kit/abi/veqkit.h"
#include "kit/driver/pseudo_driver.h"
#include "kit/network/network_kit.h"

namespace {

using veq::bench::Connect;
using veq::bench::ConnectTunnel;
using veq::bench::Listen;
using veq::bench::ReadConnectAnswer;
using veq::bench::Run;
using veq::bench::SendAll;

constexpr const char* kDriver = "veqbench";
constexpr std::size_t kTransferBytes = 64 << 20;
constexpr int kOpenSockets = 1000;

std::size_t DrainAll(int fd) {
  std::vector<char> buffer(256 * 1024);
  std::size_t total = 0;
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) total += n;
  return total;
}

// A loopback origin on its own thread: "blast" connections get kTransferBytes and are closed;
// otherwise the first kOpenSockets connections are kept until the origin goes and later ones
// closed at once.
class Origin {
 public:
  explicit Origin(bool blast) : blast_(blast) {
    fd_ = Listen(4096, port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Origin() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (const int held : held_) ::close(held);
  }
  std::uint16_t Port() const { return port_; }

 private:
  void Run() {
    const std::string chunk(256 * 1024, 'x');
    while (!stop_) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (!blast_) {
        if (held_.size() < kOpenSockets) {
          held_.push_back(client);
        } else {
          ::close(client);
        }
        continue;
      }
      for (std::size_t sent = 0; sent < kTransferBytes; sent += chunk.size())
        SendAll(client, chunk);
      ::close(client);
    }
  }

  const bool blast_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

// The program's side: data relayed unchanged.
NF_EventHandler RelayingHandler() {
  NF_EventHandler handler{};
  handler.threadStart = [] {};
  handler.threadEnd = [] {};
  handler.tcpConnectRequest = [](ENDPOINT_ID, NF_TCP_CONN_INFO*) {};
  handler.tcpConnected = [](ENDPOINT_ID, NF_TCP_CONN_INFO*) {};
  handler.tcpClosed = [](ENDPOINT_ID, NF_TCP_CONN_INFO*) {};
  handler.tcpSend = [](ENDPOINT_ID id, const char* data, int32_t n) {
    nf_tcpPostSend(id, data, n);
  };
  handler.tcpReceive = [](ENDPOINT_ID id, const char* data, int32_t n) {
    nf_tcpPostReceive(id, data, n);
  };
  handler.tcpCanSend = [](ENDPOINT_ID) {};
  handler.tcpCanReceive = [](ENDPOINT_ID) {};
  return handler;
}

// The kit running in this process from a temporary folder, every connection with one flag.
class Kit {
 public:
  // `extraCa`: a PEM file the protocol layer trusts besides the system store; `limits`: the
  // configuration's limits object.
  explicit Kit(std::uint32_t flag, NF_EventHandler* events = nullptr,
               const std::string& extraCa = {}, const std::string& limits = "{}") {
    char pattern[] = "/tmp/veq-proxy-bench-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    const std::string config = folder_ + "/kit.json";
    std::ofstream(config) << R"({"listen": ["127.0.0.1"], "port": 0, "stateFolder": ")" << folder_
                          << R"(/state", "allowedUpstreamRanges": ["127.0.0.0/8"], )"
                          << R"("extraCaFile": ")" << extraCa << R"(", "limits": )" << limits
                          << "}";
    ::setenv("TESSALINE_KIT_CONFIG", config.c_str(), 1);
    nf_registerDriver(kDriver);
    const veq::kit::TPseudoDriver driver(folder_ + "/state");
    driver.Write(kDriver, {true, veq::kit::TDriverState::Running, 0, 0});
    nf_deleteRules();
    NF_RULE_EX rule{};
    rule.protocol = NF_IPPROTO_TCP;
    rule.filteringFlag = flag;
    nf_addRuleEx(&rule, 1);
    static NF_EventHandler handler = RelayingHandler();
    if (nf_init(kDriver, events != nullptr ? events : &handler) != NF_STATUS_SUCCESS) {
      throw std::runtime_error("nf_init failed");
    }
    port_ = veq::kit::TNetworkKit::Instance().ListenPorts().front();
  }
  ~Kit() {
    nf_free();
    std::filesystem::remove_all(folder_);
  }
  std::uint16_t Port() const { return port_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
};

// The program above the protocol layer: TLS filter on every connection, every handshake
// intercepted, data posted back unchanged.
PFEvents InterceptingProgram() {
  PFEvents events{};
  events.tcpConnected = [](ENDPOINT_ID id, NF_TCP_CONN_INFO*) {
    pfc_addFilter(id, PF_FILTER_TLS, PF_TLS_FILTER_FLAGS, PF_FILTER_POSITION, 0);
  };
  events.dataPartAvailable = [](ENDPOINT_ID, PFObject*) -> int32_t { return PF_PART_FILTER; };
  events.tcpPostSend = [](ENDPOINT_ID id, const char* data, int32_t n) {
    return nf_tcpPostSend(id, data, n);
  };
  events.tcpPostReceive = [](ENDPOINT_ID id, const char* data, int32_t n) {
    return nf_tcpPostReceive(id, data, n);
  };
  events.tcpSetConnectionState = [](ENDPOINT_ID id, int32_t suspended) {
    return nf_tcpSetConnectionState(id, suspended);
  };
  return events;
}

// The kit with the protocol layer intercepting TLS with a root of its own, trusted by the
// bench's client.
class InterceptingKit {
 public:
  explicit InterceptingKit(const std::string& siteCa)
      : kit_(NF_FILTER_AND_REPORT, pfc_getNFEventHandler(), siteCa) {
    static PFEvents events = InterceptingProgram();
    if (!pfc_init(&events, (kit_.Folder() + "/data").c_str()) ||
        !pfc_setRootSSLCertSubject("Tessaline Bench")) {
      throw std::runtime_error("pfc_init failed");
    }
    rootFile_ = kit_.Folder() + "/data/SSL/Tessaline Bench 4.cer";
  }
  ~InterceptingKit() { pfc_free(); }
  std::uint16_t Port() const { return kit_.Port(); }
  const std::string& RootFile() const { return rootFile_; }

 private:
  Kit kit_;
  std::string rootFile_;
};

std::string ConnectHead(std::uint16_t port) {
  return "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n";
}

void BM_DirectTransfer(benchmark::State& state) {
  Origin origin(true);
  for (auto _ : state) {
    const int fd = Connect(origin.Port());
    benchmark::DoNotOptimize(DrainAll(fd));
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBytes));
}
BENCHMARK(BM_DirectTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: raw relay (flag 0); 18: data events through the relaying program.
void BM_ProxiedTransfer(benchmark::State& state) {
  Origin origin(true);
  Kit kit(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    const int fd = Connect(kit.Port());
    SendAll(fd, ConnectHead(origin.Port()));
    ReadConnectAnswer(fd);
    if (DrainAll(fd) != kTransferBytes) state.SkipWithError("short transfer");
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBytes));
}
BENCHMARK(BM_ProxiedTransfer)
    ->Arg(NF_PASS)
    ->Arg(NF_FILTER_AND_REPORT)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One proxied connection from connect to the 200, with 1,000 other connections open in this
// process (their owner scan included), reported (flag 16) so the connect request is raised.
void BM_ConnectionSetUp(benchmark::State& state) {
  veq::bench::RaiseOpenFileLimit();
  Origin held(false);
  std::vector<int> open;
  for (int i = 0; i < kOpenSockets; ++i) open.push_back(Connect(held.Port()));
  Kit kit(NF_REPORT);
  const std::string head = ConnectHead(held.Port());
  for (auto _ : state) {
    const int fd = Connect(kit.Port());
    SendAll(fd, head);
    ReadConnectAnswer(fd);
    ::close(fd);
  }
  for (const int fd : open) ::close(fd);
}
BENCHMARK(BM_ConnectionSetUp)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectTlsTransfer(benchmark::State& state) {
  veq::bench::TlsBenchOrigin origin(kTransferBytes);
  veq::bench::TlsBenchClient client(origin.CaFile(), veq::bench::TlsBenchClient::kPem);
  for (auto _ : state) {
    const int fd = Connect(origin.Port());
    if (client.Transfer(fd, "www.bench.test") != kTransferBytes) {
      state.SkipWithError("short transfer");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBytes));
}
BENCHMARK(BM_DirectTlsTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The site's TLS taken apart and made anew by the protocol layer, both sides in memory.
void BM_InterceptedTlsTransfer(benchmark::State& state) {
  veq::bench::TlsBenchOrigin origin(kTransferBytes);
  InterceptingKit kit(origin.CaFile());
  veq::bench::TlsBenchClient client(kit.RootFile(), veq::bench::TlsBenchClient::kDer);
  for (auto _ : state) {
    const int fd = Connect(kit.Port());
    SendAll(fd, ConnectHead(origin.Port()));
    ReadConnectAnswer(fd);
    if (client.Transfer(fd, "www.bench.test") != kTransferBytes) {
      state.SkipWithError("short transfer");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBytes));
}
BENCHMARK(BM_InterceptedTlsTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

// From connect to the client's finished handshake. Arg 0: direct; 1: intercepted, the host's
// leaf cached; 2: intercepted, a new host name each time (a leaf made and signed); 3:
// intercepted, the client resuming the session of its connection before (untimed: reading its
// tickets and the end). `resumed`: the share of handshakes that resumed.
void BM_TlsHandshake(benchmark::State& state) {
  veq::bench::TlsBenchOrigin origin(0);
  std::unique_ptr<InterceptingKit> kit;
  if (state.range(0) != 0) kit = std::make_unique<InterceptingKit>(origin.CaFile());
  veq::bench::TlsBenchClient client(
      kit ? kit->RootFile() : origin.CaFile(),
      kit ? veq::bench::TlsBenchClient::kDer : veq::bench::TlsBenchClient::kPem);
  int host = 0;
  std::int64_t resumed = 0;
  for (auto _ : state) {
    const int fd = Connect(kit ? kit->Port() : origin.Port());
    if (kit) {
      SendAll(fd, ConnectHead(origin.Port()));
      ReadConnectAnswer(fd);
    }
    const std::string name =
        state.range(0) == 2 ? "h" + std::to_string(++host) + ".bench.test" : "www.bench.test";
    if (state.range(0) != 3) {
      if (!client.Handshake(fd, name)) state.SkipWithError("handshake failed");
      continue;
    }
    if (!client.ResumingHandshake(fd, name)) state.SkipWithError("handshake failed");
    state.PauseTiming();
    resumed += client.KeepSession() ? 1 : 0;
    state.ResumeTiming();
  }
  state.counters["resumed"] =
      static_cast<double>(resumed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TlsHandshake)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A loopback HTTP/1.1 origin, a thread per kept connection: "/large" gets kTransferBytes, any
// other target two bytes, each with its Content-Length.
class HttpOrigin {
 public:
  ~HttpOrigin() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    accepter_.join();
    for (std::thread& thread : connections_) thread.join();
    ::close(fd_);
  }
  std::uint16_t Port() const { return port_; }

  void Start() {
    fd_ = Listen(64, port_);
    accepter_ = std::thread([this] {
      while (!stop_) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) connections_.emplace_back([client] { Serve(client); });
      }
    });
  }

 private:
  static void Serve(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string chunk(256 * 1024, 'x');
    std::string pending;
    char buffer[4096];
    for (;;) {
      std::size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return ::close(fd), void();
        pending.append(buffer, static_cast<std::size_t>(n));
      }
      const bool isLarge = pending.rfind("GET /large ", 0) == 0;
      pending.erase(0, end + 4);
      const std::size_t length = isLarge ? kTransferBytes : kSmallBody.size();
      try {
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(length) + "\r\n\r\n" + (isLarge ? "" : kSmallBody));
        for (std::size_t sent = 0; isLarge && sent < length; sent += chunk.size()) {
          SendAll(fd, chunk);
        }
      } catch (const std::exception&) {
        return ::close(fd), void();
      }
    }
  }

  static inline const std::string kSmallBody = "ok";
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepter_;
  std::vector<std::thread> connections_;
};

// A kept client connection: a GET (of a path, or of an absolute URL through the proxy), then the
// response's head and its Content-Length body.
class HttpClient {
 public:
  explicit HttpClient(int fd) : fd_(fd) {
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~HttpClient() { ::close(fd_); }

  // The body's length.
  std::size_t Get(const std::string& target) {
    SendAll(fd_, "GET " + target + " HTTP/1.1\r\nHost: www.bench.test\r\n\r\n");
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) Fill();
    const std::size_t field = pending_.find("Content-Length: ");
    if (field == std::string::npos || field > end) throw std::runtime_error("no length");
    const std::size_t length = std::stoull(pending_.substr(field + 16));
    pending_.erase(0, end + 4);
    std::size_t body = 0;
    for (;;) {
      const std::size_t take = std::min(length - body, pending_.size());
      body += take;
      pending_.erase(0, take);
      if (body == length) return body;
      Fill();
    }
  }

 private:
  void Fill() {
    char buffer[256 * 1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error("connection closed");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }

  int fd_;
  std::string pending_;
};

// The program above the protocol layer with the pass policy: the HTTP filter on every
// connection, whole objects posted as they came, parts bypassed.
PFEvents PassingProgram() {
  PFEvents events = InterceptingProgram();
  events.tcpConnected = [](ENDPOINT_ID id, NF_TCP_CONN_INFO*) {
    pfc_addFilter(id, PF_FILTER_HTTP, PF_HTTP_FILTER_FLAGS, PF_FILTER_POSITION, 0);
  };
  events.dataAvailable = [](ENDPOINT_ID id, PFObject* object) { pfc_postObject(id, object); };
  events.dataPartAvailable = [](ENDPOINT_ID, PFObject*) -> int32_t { return PF_PART_BYPASS; };
  return events;
}

class HttpFilteringKit {
 public:
  HttpFilteringKit() : kit_(NF_FILTER_AND_REPORT, pfc_getNFEventHandler()) {
    static PFEvents events = PassingProgram();
    if (!pfc_init(&events, (kit_.Folder() + "/data").c_str())) {
      throw std::runtime_error("pfc_init failed");
    }
  }
  ~HttpFilteringKit() { pfc_free(); }
  std::uint16_t Port() const { return kit_.Port(); }

 private:
  Kit kit_;
};

// A kept connection to the origin: straight (no kit) or by CONNECT through the kit, whose
// protocol layer then reads the HTTP inside.
int HttpConnection(const HttpOrigin& origin, const HttpFilteringKit* kit) {
  if (kit == nullptr) return Connect(origin.Port());
  const int fd = Connect(kit->Port());
  SendAll(fd, ConnectHead(origin.Port()));
  ReadConnectAnswer(fd);
  return fd;
}

// One small GET and its answer on a kept connection; arg 0: direct, 1: through the kit. The
// counters give the median and 99th percentile of the single requests.
void BM_HttpSmallRequest(benchmark::State& state) {
  HttpOrigin origin;
  origin.Start();
  std::unique_ptr<HttpFilteringKit> kit;
  if (state.range(0) != 0) kit = std::make_unique<HttpFilteringKit>();
  HttpClient client(HttpConnection(origin, kit.get()));
  client.Get("/small");  // the connection's first exchange, untimed
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (client.Get("/small") != 2) state.SkipWithError("short body");
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p50_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  }
}
BENCHMARK(BM_HttpSmallRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 64 MiB body on a kept connection; arg 0: direct, 1: through the kit (one part, bypassed).
void BM_HttpLargeBody(benchmark::State& state) {
  HttpOrigin origin;
  origin.Start();
  std::unique_ptr<HttpFilteringKit> kit;
  if (state.range(0) != 0) kit = std::make_unique<HttpFilteringKit>();
  HttpClient client(HttpConnection(origin, kit.get()));
  for (auto _ : state) {
    if (client.Get("/large") != kTransferBytes) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTransferBytes));
}
BENCHMARK(BM_HttpLargeBody)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename T>
bool ReadValue(int fd, T& value) {
  return ::read(fd, &value, sizeof value) == sizeof value;
}

template <typename T>
bool WriteValue(int fd, const T& value) {
  return ::write(fd, &value, sizeof value) == sizeof value;
}

// A program of its own: forked before the bench starts any thread, it runs `body` with the ends
// of two pipes, what the bench writes and where the program answers.
class ChildProgram {
 public:
  explicit ChildProgram(const std::function<void(int fromBench, int toBench)>& body) {
    int down[2];
    int up[2];
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      try {
        body(down[0], up[1]);
      } catch (const std::exception&) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
  }
  ~ChildProgram() {
    ::close(toChild_);
    ::waitpid(pid_, nullptr, 0);
    ::close(fromChild_);
  }

  template <typename T>
  bool Send(const T& value) {
    return WriteValue(toChild_, value);
  }
  template <typename T>
  bool Receive(T& value) {
    return ReadValue(fromChild_, value);
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

// The flood: connections held and never used, to the proxy port it is sent. Tunnels by CONNECT
// to a listener of its own that never sends (and never accepts), then silent heads; 1,000
// connections from each loopback address, so that none reaches the kit's per-client share. It
// answers how many it holds, then, for each byte it gets, how many of them the kit has closed.
void HoldIdleConnections(int heads, int tunnels, int fromBench, int toBench) {
  veq::bench::RaiseOpenFileLimit();
  std::uint16_t proxyPort = 0;
  if (!ReadValue(fromBench, proxyPort)) return;
  std::uint16_t quietPort = 0;
  const int quiet = Listen(4096, quietPort);
  const std::string head = "CONNECT 127.0.0.1:" + std::to_string(quietPort) + " HTTP/1.1\r\n\r\n";
  std::vector<int> fds;
  for (int i = 0; i < tunnels + heads; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i / 1000);
    fds.push_back(Connect(proxyPort, source.c_str()));
    if (i < tunnels) {
      SendAll(fds.back(), head);
      ReadConnectAnswer(fds.back());
    }
  }
  if (!WriteValue(toBench, static_cast<int>(fds.size()))) return;
  for (char ask = 0; ReadValue(fromBench, ask);) {
    // Nothing is ever sent on these connections: readable means closed.
    int closed = 0;
    for (const int fd : fds) {
      pollfd ready{fd, POLLIN | POLLRDHUP, 0};
      closed += ::poll(&ready, 1, 0) == 1 ? 1 : 0;
    }
    if (!WriteValue(toBench, closed)) return;
  }
  for (const int fd : fds) ::close(fd);
  ::close(quiet);
}

// Another user's flood of connections whose holder cannot be found: run as nobody, it holds
// `descriptors` open files and makes 200 connections a second, each handed into a Unix socket's
// queue and closed at once, so that no process holds it while the kit looks for its owner. The
// queues are let go a few at a time, so about 3,000 such connections stay open. It answers once
// it is ready, then, when the bench writes again, how many it made.
void MakeUnfoundConnections(int descriptors, int fromBench, int toBench) {
  veq::bench::RaiseOpenFileLimit();
  std::uint16_t proxyPort = 0;
  if (!ReadValue(fromBench, proxyPort)) return;
  for (int i = 0; i < descriptors; ++i) ::open("/dev/null", O_RDONLY);
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return;
  if (!WriteValue(toBench, descriptors)) return;
  std::vector<std::array<int, 2>> queues;
  int made = 0;
  for (;;) {
    pollfd asked{fromBench, POLLIN, 0};
    if (::poll(&asked, 1, 5) != 0) break;
    if (made % 150 == 0) {
      std::array<int, 2> pair{};
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data());
      queues.push_back(pair);
      if (queues.size() > 20) {
        for (const int fd : queues.front()) ::close(fd);
        queues.erase(queues.begin());
      }
    }
    const int fd = Connect(proxyPort);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    char byte = 0;
    iovec data{&byte, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    ::sendmsg(queues.back()[0], &message, MSG_DONTWAIT);
    ::close(fd);
    ++made;
  }
  WriteValue(toBench, made);
}

// A program that makes requests as it is asked: a new connection to the proxy, a GET of the
// origin's small page by absolute URL, the whole answer, the connection closed. It answers the
// time each took in microseconds (negative when it failed).
void MakeRequests(int fromBench, int toBench) {
  std::uint16_t ports[2] = {0, 0};  // the proxy's, the origin's
  if (!ReadValue(fromBench, ports)) return;
  const std::string url = "http://127.0.0.1:" + std::to_string(ports[1]) + "/small";
  for (char ask = 0; ReadValue(fromBench, ask);) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t body = 0;
    try {
      HttpClient client(Connect(ports[0]));
      body = client.Get(url);
    } catch (const std::exception&) {
    }
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (!WriteValue(toBench, body == 2 ? micros : -1.0)) return;
  }
}

// The connections waiting in the accept queue of the loopback listener on the port.
int AcceptQueue(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues;
    fields >> slot >> address >> remote >> state >> queues;
    // A listener's receive queue is its accept queue.
    if (address == local && state == "0A") return std::stoi(queues.substr(9), nullptr, 16);
  }
  return 0;
}

// A normal program's request through the kit (data events through the relaying program), from
// connect to the whole answer; arg 0: the kit otherwise quiet, 1: while another program holds
// 5,000 silent heads and 500 tunnels that carry nothing, opened after the normal program's first,
// untimed request (a program already running when the flood begins). Both programs are
// processes of their own, as the kit's clients are; the kit's limits are its defaults. The timed
// requests start once the kit has accepted the whole flood; `burst_us` is one request made as
// the flood's last connection was made, behind what the kit had still to accept. The other
// counters give the median, the 99th percentile and the slowest of the timed requests, and how
// many idle connections were held and how many the kit had closed by the end. Arg 2 (as root):
// the timed requests, one each 5 ms, while another user makes connections whose holder cannot be
// found, 200 a second, holding 15,000 open files; `kit_cpu_ms_per_s` is the bench process's
// processor time (mostly the kit's) per second of them.
void BM_RequestAmongIdleClients(benchmark::State& state) {
  const bool flood = state.range(0) == 1;
  const bool unfound = state.range(0) == 2;
  if (unfound && ::geteuid() != 0) return state.SkipWithError("the other user needs root");
  ChildProgram requests(MakeRequests);
  std::unique_ptr<ChildProgram> idle;
  if (flood) {
    idle = std::make_unique<ChildProgram>(
        [](int in, int out) { HoldIdleConnections(5000, 500, in, out); });
  }
  std::unique_ptr<ChildProgram> stranger;
  if (unfound) {
    stranger = std::make_unique<ChildProgram>(
        [](int in, int out) { MakeUnfoundConnections(15000, in, out); });
  }
  HttpOrigin origin;
  origin.Start();
  // Both programs are forks of this one, one program to the kit: their share is lifted, so that
  // the request meets the flood's arrival and not the program's cap.
  Kit kit(NF_FILTER_AND_REPORT, nullptr, {},
          R"({"connectionsPerProgram": 100000, "connectionsPerUser": 100000})");
  const std::uint16_t ports[2] = {kit.Port(), origin.Port()};
  double micros = -1;
  if (!requests.Send(ports) || !requests.Send('r') || !requests.Receive(micros) || micros < 0) {
    return state.SkipWithError("the first request failed");
  }
  int held = 0;
  if (idle) {
    if (!idle->Send(kit.Port()) || !idle->Receive(held) || !requests.Send('r') ||
        !requests.Receive(micros)) {
      return state.SkipWithError("the flood did not start");
    }
    state.counters["burst_us"] = micros;
    for (int i = 0; i < 6000 && AcceptQueue(kit.Port()) > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int descriptors = 0;
  if (stranger) {
    if (!stranger->Send(kit.Port()) || !stranger->Receive(descriptors)) {
      return state.SkipWithError("the other user's flood did not start");
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const auto cpuMs = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  };
  const double cpuBefore = cpuMs();
  const auto wallBefore = std::chrono::steady_clock::now();
  std::vector<double> times;
  for (auto _ : state) {
    if (!requests.Send('r') || !requests.Receive(micros) || micros < 0) {
      state.SkipWithError("a request failed");
      break;
    }
    state.SetIterationTime(micros / 1e6);
    times.push_back(micros);
    if (stranger) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (stranger) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["kit_cpu_ms_per_s"] = (cpuMs() - cpuBefore) / seconds;
    int made = 0;
    if (stranger->Send('s') && stranger->Receive(made)) state.counters["unfound_made"] = made;
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p50_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["max_us"] = times.back();
  }
  int closed = -1;
  if (idle && idle->Send('?') && idle->Receive(closed)) {
    state.counters["idle_held"] = held;
    state.counters["idle_closed"] = closed;
  }
}
BENCHMARK(BM_RequestAmongIdleClients)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Runs the command with its standard output and error into the file; its exit code.
// nghttpd serving a small page over TLS with a self-signed certificate for www.bench.test, which
// the kit trusts as its extra authority.
class Nghttpd {
 public:
  Nghttpd() {
    char pattern[] = "/tmp/veq-h2-bench-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(folder_ + "/htdocs");
    std::ofstream(folder_ + "/htdocs/index.html") << "<html><body>small page</body></html>\n";
    if (Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", KeyFile(),
             "-out", CertFile(), "-days", "2", "-subj", "/CN=www.bench.test", "-addext",
             "subjectAltName=DNS:www.bench.test"},
            folder_ + "/openssl.log") != 0) {
      throw std::runtime_error("openssl req failed");
    }
    // A free port: nghttpd takes no port 0 that it reports.
    const int probe = Listen(1, port_);
    ::close(probe);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string port = std::to_string(port_);
      const std::string htdocs = folder_ + "/htdocs";
      const std::string key = KeyFile();
      const std::string cert = CertFile();
      ::execlp("nghttpd", "nghttpd", "-a", "127.0.0.1", "-d", htdocs.c_str(), port.c_str(),
               key.c_str(), cert.c_str(), nullptr);
      ::_exit(127);
    }
    for (int attempt = 0; attempt < 500; ++attempt) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("nghttpd did not listen");
  }
  ~Nghttpd() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(folder_);
  }
  std::uint16_t Port() const { return port_; }
  std::string CertFile() const { return folder_ + "/cert.pem"; }
  std::string KeyFile() const { return folder_ + "/key.pem"; }

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The pass policy over HTTP/2: TLS intercepted with the HTTP/2 filter on every connection, whole
// objects posted as they came, parts of streams bypassed.
PFEvents PassingHttp2Program() {
  PFEvents events = InterceptingProgram();
  events.tcpConnected = [](ENDPOINT_ID id, NF_TCP_CONN_INFO*) {
    pfc_addFilter(id, PF_FILTER_TLS, PF_TLS_FILTER_FLAGS, PF_FILTER_POSITION, 0);
    pfc_addFilter(id, PF_FILTER_HTTP2, 0, PF_FILTER_POSITION, 0);
  };
  events.dataAvailable = [](ENDPOINT_ID id, PFObject* object) { pfc_postObject(id, object); };
  events.dataPartAvailable = [](ENDPOINT_ID, PFObject* object) -> int32_t {
    const int type = PFObject_getType(object);
    return type == PF_OBJECT_HTTP2_REQUEST || type == PF_OBJECT_HTTP2_RESPONSE ? PF_PART_BYPASS
                                                                               : PF_PART_FILTER;
  };
  return events;
}

// 20,000 GETs of a small page over 10 connections with up to 10 streams each; arg 0: h2load
// straight to nghttpd, 1: through the kit (CONNECT tunnel, interception, the pass policy). The
// counters are h2load's requests per second and mean time per request.
void BM_Http2Load(benchmark::State& state) {
  Nghttpd site;
  std::unique_ptr<Kit> kit;
  std::unique_ptr<ConnectTunnel> tunnel;
  if (state.range(0) != 0) {
    kit = std::make_unique<Kit>(NF_FILTER_AND_REPORT, pfc_getNFEventHandler(), site.CertFile());
    static PFEvents events = PassingHttp2Program();
    if (!pfc_init(&events, (kit->Folder() + "/data").c_str()) ||
        !pfc_setRootSSLCertSubject("Tessaline Bench")) {
      state.SkipWithError("pfc_init failed");
      return;
    }
    tunnel =
        std::make_unique<ConnectTunnel>(kit->Port(), "127.0.0.1:" + std::to_string(site.Port()));
  }
  const std::uint16_t target = tunnel ? tunnel->Port() : site.Port();
  const std::string output = std::filesystem::temp_directory_path() / "veq-h2load.out";
  for (auto _ : state) {
    if (Run({"h2load", "-n", "20000", "-c", "10", "-m", "10",
             "--connect-to=127.0.0.1:" + std::to_string(target),
             "https://www.bench.test:" + std::to_string(site.Port()) + "/index.html"},
            output) != 0) {
      state.SkipWithError("h2load failed");
    }
  }
  const veq::bench::H2loadSummary summary = veq::bench::ReadH2loadSummary([&] {
    std::ifstream in(output);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  if (!summary.failedRequests.empty()) {
    state.SkipWithError(("requests failed: " + summary.failedRequests).c_str());
  }
  state.counters["req_per_s"] = summary.requestsPerSecond;
  state.counters["mean_us"] = summary.meanMicroseconds;
  std::filesystem::remove(output);
  if (kit) {
    tunnel.reset();
    pfc_free();
  }
}
BENCHMARK(BM_Http2Load)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
