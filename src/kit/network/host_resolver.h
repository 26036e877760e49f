#pragma once
// The kit's name resolution for explicit-proxy clients: an address text stands for itself, then
// the names given to nf_setHostOverride, then the configuration's overrides, then getaddrinfo.
// Safe from many threads at once.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/network/ip_address.h"

namespace veq::kit {

class THostResolver {
 public:
  // Both addresses empty or null: forgets the name. NF_STATUS_INVALID_ARGUMENT for an empty
  // name or a bad address.
  NF_STATUS SetOverride(std::string_view name, const char* ipv4, const char* ipv6);
  void SetConfigured(std::map<std::string, std::vector<TIpAddress>> overrides);
  // Takes getaddrinfo's place (tests, which must not send queries off the machine); an empty
  // function restores it.
  using TSystemResolver = std::function<std::vector<TIpAddress>(const std::string& host)>;
  void SetSystemResolver(TSystemResolver resolver);
  // The addresses in the order to try; empty when the name does not resolve.
  std::vector<TIpAddress> Resolve(const std::string& host) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::vector<TIpAddress>> overrides_;   // names in lower case
  std::map<std::string, std::vector<TIpAddress>> configured_;  // names in lower case
  TSystemResolver system_;
};

}  // namespace veq::kit
