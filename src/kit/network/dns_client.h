#pragma once
// Name queries off the kit's workers: c-ares on a thread of its own, so that a slow name server
// delays only the connections that wait for its answer. The system's resolver configuration
// (/etc/resolv.conf, /etc/hosts) unless the configuration names the servers. Safe from many
// threads at once.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/network/ip_address.h"

namespace veq::kit {

enum class TResolveStatus { Found, NotFound, TimedOut };

struct TResolved {
  TResolveStatus status = TResolveStatus::NotFound;
  std::vector<TIpAddress> addresses;  // in the order to try; empty unless found
};

using TResolveDone = std::function<void(TResolved)>;

class TDnsClient {
 public:
  // `servers` as the configuration's "resolverServers" (empty: the system's); `timeout` bounds
  // each query. Throws std::runtime_error when c-ares cannot start or takes no server.
  TDnsClient(const std::vector<std::string>& servers, std::chrono::milliseconds timeout);
  // Stops as Stop does.
  ~TDnsClient();
  TDnsClient(const TDnsClient&) = delete;
  TDnsClient& operator=(const TDnsClient&) = delete;

  // Calls `done` once: on the client's thread, or at once when the client has stopped.
  void Resolve(const std::string& host, TResolveDone done);
  // Ends the queries still running (NotFound) and the thread; later queries end at once.
  void Stop();

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace veq::kit
