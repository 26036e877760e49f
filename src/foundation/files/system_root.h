#pragma once
// The folder every system location lies under: empty on a real system, a temporary folder in
// tests ($TESSALINE_SYSTEM_ROOT), so that the units, the autostart entry, the trust store, the
// users' homes and the hosts file a started core writes stay inside it.

#include <string>
#include <string_view>

namespace veq {

// $TESSALINE_SYSTEM_ROOT without a trailing "/"; empty when unset.
std::string SystemRoot();
// The absolute system path `path` under SystemRoot().
std::string SystemPath(std::string_view path);

}  // namespace veq
