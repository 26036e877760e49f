#pragma once
// What the proxy benchmarks share: loopback sockets, the CONNECT handshake, child programs
// (h2load, wrk, curl) with their output in a file, the open file limit, and the tunnel that
// carries h2load's connections through a proxy.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace veq::bench {

// The soft limit on open files raised to the hard one: the floods hold thousands.
inline void RaiseOpenFileLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A listening socket on 127.0.0.1 at a port the system picks.
inline int Listen(int backlog, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("origin failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// From another loopback address (127.0.1.1) when one is given.
inline int Connect(std::uint16_t port, const char* source = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source != nullptr) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
      throw std::runtime_error("bind failed");
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("connect failed");
  }
  return fd;
}

inline void SendAll(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<std::size_t>(n);
  }
}

// Reads the 200 head of a CONNECT answer, byte by byte so nothing after it is taken.
inline void ReadConnectAnswer(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
  if (head.rfind("HTTP/1.1 200", 0) != 0) throw std::runtime_error("proxy refused: " + head);
}

// Runs the program with its output (both streams) in the file; its exit code.
inline int Run(const std::vector<std::string>& argv, const std::string& outputFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// h2load takes no proxy: each connection it opens to the tunnel is carried by CONNECT through
// the kit.
class ConnectTunnel {
 public:
  // `target`: "host:port" as the CONNECT request names it.
  ConnectTunnel(std::uint16_t proxyPort, std::string target)
      : proxyPort_(proxyPort), target_(std::move(target)) {
    fd_ = Listen(SOMAXCONN, port_);  // a flood connects thousands at once
    accepter_ = std::thread([this] {
      for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::lock_guard guard(lock_);
        relays_.emplace_back([this, client] { Relay(client); });
      }
    });
  }
  ~ConnectTunnel() {
    ::shutdown(fd_, SHUT_RDWR);
    accepter_.join();
    std::lock_guard guard(lock_);
    for (std::thread& relay : relays_) relay.join();
    ::close(fd_);
  }
  std::uint16_t Port() const { return port_; }

 private:
  void Relay(int client) {
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int proxy = -1;
    try {
      proxy = Connect(proxyPort_);
      ::setsockopt(proxy, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      SendAll(proxy, "CONNECT " + target_ + " HTTP/1.1\r\nHost: " + target_ + "\r\n\r\n");
      ReadConnectAnswer(proxy);
      pollfd fds[2] = {{client, POLLIN, 0}, {proxy, POLLIN, 0}};
      std::vector<char> buffer(64 * 1024);
      for (bool open = true; open && ::poll(fds, 2, -1) > 0;) {
        for (int i = 0; i < 2 && open; ++i) {
          if (fds[i].revents == 0) continue;
          const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
          if (n <= 0) {
            open = false;
          } else {
            SendAll(fds[1 - i].fd, std::string(buffer.data(), static_cast<std::size_t>(n)));
          }
        }
      }
    } catch (const std::exception&) {
    }
    if (proxy >= 0) ::close(proxy);
    ::close(client);
  }

  const std::uint16_t proxyPort_;
  const std::string target_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread accepter_;
  std::mutex lock_;
  std::vector<std::thread> relays_;
};

// A time of h2load's ("656us", "1.03ms", "2.1s") in microseconds.
inline double Microseconds(const std::string& text) {
  const double value = std::stod(text);
  if (text.ends_with("us")) return value;
  if (text.ends_with("ms")) return value * 1e3;
  return value * 1e6;
}

// What h2load's summary says: requests per second, mean time per request in microseconds, and
// the "requests:" line when not every request succeeded.
struct H2loadSummary {
  double requestsPerSecond = 0;
  double meanMicroseconds = 0;
  std::string failedRequests;
  int total = 0;
  int succeeded = 0;
};

inline H2loadSummary ReadH2loadSummary(const std::string& text) {
  H2loadSummary summary;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "finished") {
      // "finished in 83.89ms, 23840.46 req/s, ..."
      std::string elapsed, rate;
      words >> word >> elapsed >> rate;
      summary.requestsPerSecond = std::stod(rate);
    } else if (word == "requests:") {
      // "requests: 20000 total, 20000 started, 20000 done, 20000 succeeded, ..."
      std::string total, started, done, succeeded;
      words >> total >> word >> started >> word >> done >> word >> succeeded;
      if (succeeded != total) summary.failedRequests = line;
      summary.total = std::stoi(total);
      summary.succeeded = std::stoi(succeeded);
    } else if (word == "time" && line.find("for request:") != std::string::npos) {
      std::string min, max, mean;
      words >> word >> word >> min >> max >> mean;
      summary.meanMicroseconds = Microseconds(mean);
    }
  }
  return summary;
}

}  // namespace veq::bench
