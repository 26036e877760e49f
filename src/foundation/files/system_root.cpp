/*
 * Prefixes system paths with an environment value read anew on each call: "/srv/t//" and
 * "/etc/hosts" give "/srv/t/etc/hosts".
 */
#include "foundation/files/system_root.h"

#include <cstdlib>

namespace veq {

std::string SystemRoot() {
  const char* value = std::getenv("TESSALINE_SYSTEM_ROOT");
  std::string root = value != nullptr ? value : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string SystemPath(std::string_view path) { return SystemRoot() + std::string(path); }

}  // namespace veq
