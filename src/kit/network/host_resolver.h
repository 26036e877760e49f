#pragma once
// The kit's name resolution for explicit-proxy clients, as far as it needs no query: an address
// text stands for itself, then the names given to nf_setHostOverride, then the configuration's
// overrides. Other names go to the name servers (TDnsClient), unless a test put its own resolver
// in place. Safe from many threads at once.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/network/dns_client.h"
#include "kit/network/ip_address.h"

namespace veq::kit {

class THostResolver {
 public:
  // Both addresses empty or null: forgets the name. NF_STATUS_INVALID_ARGUMENT for an empty
  // name or a bad address.
  NF_STATUS SetOverride(std::string_view name, const char* ipv4, const char* ipv6);
  void SetConfigured(std::map<std::string, std::vector<TIpAddress>> overrides);
  // Answers in the name servers' place (tests, which must not send queries off the machine); an
  // empty function restores them.
  using TSystemResolver = std::function<std::vector<TIpAddress>(const std::string& host)>;
  void SetSystemResolver(TSystemResolver resolver);
  // The answer when no query is needed; nullopt when the name servers must be asked.
  std::optional<TResolved> ResolveHere(const std::string& host) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::vector<TIpAddress>> overrides_;   // names in lower case
  std::map<std::string, std::vector<TIpAddress>> configured_;  // names in lower case
  TSystemResolver system_;
};

}  // namespace veq::kit
