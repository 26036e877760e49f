#include "kit/network/dns_client.h"

#include <ares.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace veq::kit {
namespace {

std::once_flag gLibrary;

// c-ares reads "[v6]:port" and "v4:port"; an address alone asks port 53.
std::string ServerText(const std::string& server) {
  const auto address = TIpAddress::Parse(server);
  if (!address) return server;
  return address->IsV4() ? server : "[" + server + "]:53";
}

std::vector<TIpAddress> Addresses(const ares_addrinfo* result) {
  std::vector<TIpAddress> addresses;
  for (const ares_addrinfo_node* node = result != nullptr ? result->nodes : nullptr;
       node != nullptr; node = node->ai_next) {
    TIpAddress address;
    if (node->ai_family == AF_INET) {
      std::memcpy(address.bytes.data(),
                  &reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr, 4);
    } else if (node->ai_family == AF_INET6) {
      address.family = NF_AF_INET6;
      std::memcpy(address.bytes.data(),
                  &reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  return addresses;
}

}  // namespace

class TDnsClient::TImpl {
 public:
  TImpl(const std::vector<std::string>& servers, std::chrono::milliseconds timeout) {
    std::call_once(gLibrary, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    // Two tries, the second twice as long as the first: about the time-out in all.
    ares_options options{};
    options.timeout = static_cast<int>(std::max<std::int64_t>(timeout.count() / 3, 50));
    options.tries = 2;
    if (ares_init_options(&channel_, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) !=
        ARES_SUCCESS) {
      throw std::runtime_error("cannot start the name resolver");
    }
    std::string list;
    for (const std::string& server : servers) {
      list += (list.empty() ? "" : ",") + ServerText(server);
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if ((!list.empty() && ares_set_servers_ports_csv(channel_, list.c_str()) != ARES_SUCCESS) ||
        wake_ < 0) {
      ares_destroy(channel_);
      if (wake_ >= 0) ::close(wake_);
      throw std::runtime_error("the name resolver takes no server from: " + list);
    }
    thread_ = std::thread([this] { Run(); });
  }

  ~TImpl() {
    Stop();
    ares_destroy(channel_);
    ::close(wake_);
  }

  void Resolve(const std::string& host, TResolveDone done) {
    {
      std::lock_guard guard(lock_);
      if (!stopping_) {
        queued_.push_back({host, std::move(done)});
        Wake();
        return;
      }
    }
    done({});
  }

  void Stop() {
    {
      std::lock_guard guard(lock_);
      if (stopping_) return;
      stopping_ = true;
      Wake();
    }
    thread_.join();
  }

 private:
  struct TQuery {
    std::string host;
    TResolveDone done;
  };

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  }

  void Run() {
    for (;;) {
      std::deque<TQuery> fresh;
      bool stopping = false;
      {
        std::lock_guard guard(lock_);
        fresh.swap(queued_);
        stopping = stopping_;
      }
      if (stopping) {
        for (TQuery& query : fresh) query.done({});
        // Every query still running is answered, on this thread.
        ares_cancel(channel_);
        return;
      }
      for (TQuery& query : fresh) Start(std::move(query));
      Wait();
    }
  }

  void Start(TQuery query) {
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    auto* done = new TResolveDone(std::move(query.done));
    ares_getaddrinfo(channel_, query.host.c_str(), nullptr, &hints, &TImpl::Answered, done);
  }

  static void Answered(void* argument, int status, int, ares_addrinfo* result) {
    const std::unique_ptr<TResolveDone> done(static_cast<TResolveDone*>(argument));
    TResolved resolved;
    if (status == ARES_SUCCESS) resolved.addresses = Addresses(result);
    if (result != nullptr) ares_freeaddrinfo(result);
    if (!resolved.addresses.empty()) resolved.status = TResolveStatus::Found;
    if (status == ARES_ETIMEOUT) resolved.status = TResolveStatus::TimedOut;
    (*done)(std::move(resolved));
  }

  // Until a socket of c-ares is ready, its next time-out, or a wake-up.
  void Wait() {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events != 0) fds.push_back({sockets[i], events, 0});
    }
    timeval buffer{};
    const timeval* left = ares_timeout(channel_, nullptr, &buffer);
    // Rounded up: waking a little early only to wait again would spin.
    const int wait =
        left == nullptr ? -1 : static_cast<int>(left->tv_sec * 1000 + (left->tv_usec + 999) / 1000);
    if (::poll(fds.data(), fds.size(), wait) < 0) return;
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
    }
    bool ready = false;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      ready = true;
      const bool in = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool out = (fds[i].revents & POLLOUT) != 0;
      ares_process_fd(channel_, in ? fds[i].fd : ARES_SOCKET_BAD,
                      out ? fds[i].fd : ARES_SOCKET_BAD);
    }
    // Nothing to read: the queries whose time has come.
    if (!ready) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }

  ares_channel channel_ = nullptr;
  int wake_ = -1;
  std::mutex lock_;
  std::deque<TQuery> queued_;
  bool stopping_ = false;
  std::thread thread_;
};

TDnsClient::TDnsClient(const std::vector<std::string>& servers, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<TImpl>(servers, timeout)) {}

TDnsClient::~TDnsClient() = default;

void TDnsClient::Resolve(const std::string& host, TResolveDone done) {
  impl_->Resolve(host, std::move(done));
}

void TDnsClient::Stop() { impl_->Stop(); }

}  // namespace veq::kit
