#include "kit/network/host_resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace veq::kit {
namespace {

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::vector<TIpAddress> SystemResolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  std::vector<TIpAddress> addresses;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    TIpAddress address;
    if (entry->ai_family == AF_INET) {
      address.family = NF_AF_INET;
      std::memcpy(address.bytes.data(),
                  &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
    } else if (entry->ai_family == AF_INET6) {
      address.family = NF_AF_INET6;
      std::memcpy(address.bytes.data(),
                  &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  ::freeaddrinfo(found);
  return addresses;
}

}  // namespace

NF_STATUS THostResolver::SetOverride(std::string_view name, const char* ipv4, const char* ipv6) {
  if (name.empty()) return NF_STATUS_INVALID_ARGUMENT;
  std::vector<TIpAddress> addresses;
  for (const char* text : {ipv4, ipv6}) {
    if (text == nullptr || *text == '\0') continue;
    const auto address = TIpAddress::Parse(text);
    if (!address || address->IsV4() != (text == ipv4)) return NF_STATUS_INVALID_ARGUMENT;
    addresses.push_back(*address);
  }
  std::lock_guard guard(lock_);
  if (addresses.empty()) {
    overrides_.erase(LowerCase(name));
  } else {
    overrides_[LowerCase(name)] = std::move(addresses);
  }
  return NF_STATUS_SUCCESS;
}

void THostResolver::SetConfigured(std::map<std::string, std::vector<TIpAddress>> overrides) {
  std::lock_guard guard(lock_);
  configured_ = std::move(overrides);
}

void THostResolver::SetSystemResolver(TSystemResolver resolver) {
  std::lock_guard guard(lock_);
  system_ = std::move(resolver);
}

std::vector<TIpAddress> THostResolver::Resolve(const std::string& host) const {
  if (const auto address = TIpAddress::Parse(host)) return {*address};
  TSystemResolver system;
  {
    const std::string name = LowerCase(host);
    std::lock_guard guard(lock_);
    for (const auto* table : {&overrides_, &configured_}) {
      const auto found = table->find(name);
      if (found != table->end()) return found->second;
    }
    system = system_;
  }
  return system ? system(host) : SystemResolve(host);
}

}  // namespace veq::kit
