#include "engine/lookup/hostname_lookup_table.h"

namespace veq {

std::string_view THostnameLookupTable::HostOf(std::string_view pattern) {
  if (!pattern.starts_with("||")) return {};
  std::string_view host;
  if (pattern.ends_with('^')) host = pattern.substr(2, pattern.size() - 3);
  if (const std::size_t slash = pattern.find('/'); slash != std::string_view::npos) {
    host = pattern.substr(2, slash - 2);
    if (host.ends_with('^')) host.remove_suffix(1);
  }
  // A port makes the host no domain level of any request: such a rule belongs to the trie.
  if (host.empty() || host.ends_with('.')) return {};
  // Three block-wise searches (memchr) cost less than one test per character; find_first_of with
  // a set would search the set once per character.
  if (host.find('*') != std::string_view::npos || host.find(':') != std::string_view::npos) {
    return {};
  }
  return host.find('.') != std::string_view::npos ? host : std::string_view();
}

bool THostnameLookupTable::TryAdd(const TRuleParts& parts, int storageIndex) {
  const std::string_view pattern =
      parts.Text.substr(static_cast<std::size_t>(parts.PatternStart),
                        static_cast<std::size_t>(parts.PatternEnd - parts.PatternStart));
  const std::string_view host = HostOf(pattern);
  if (host.empty()) return false;
  buckets_.Add(host, storageIndex);
  ++count_;
  return true;
}

void THostnameLookupTable::AppendMatches(const IRequest& request, TNetworkRules& result) const {
  // A single label («com») has no bucket (every indexed host has a dot, see HostOf), but its
  // level is keyed already, and it is the same few bits of the filter for most requests: asking
  // costs less than telling it apart.
  buckets_.Resolve(request.GetSubdomainKeys(), request, result);
}

}  // namespace veq
