#include "kit/network/host_resolver.h"

#include <algorithm>

namespace veq::kit {
namespace {

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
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

std::optional<TResolved> THostResolver::ResolveHere(const std::string& host) const {
  const auto found = [](std::vector<TIpAddress> addresses) {
    const TResolveStatus status =
        addresses.empty() ? TResolveStatus::NotFound : TResolveStatus::Found;
    return TResolved{status, std::move(addresses)};
  };
  if (const auto address = TIpAddress::Parse(host)) return found({*address});
  TSystemResolver system;
  {
    const std::string name = LowerCase(host);
    std::lock_guard guard(lock_);
    for (const auto* table : {&overrides_, &configured_}) {
      const auto entry = table->find(name);
      if (entry != table->end()) return found(entry->second);
    }
    system = system_;
  }
  if (system) return found(system(host));
  return std::nullopt;
}

}  // namespace veq::kit
