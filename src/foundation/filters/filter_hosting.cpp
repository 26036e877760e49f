#include "foundation/filters/filter_hosting.h"

#include <stdlib.h>

#include "foundation/filters/maker_settings.h"

namespace veq {

std::string FilterHostingBase() {
  const char* variable = ::getenv(std::string(kFilterHostingEnv).c_str());
  std::string base = variable != nullptr && *variable != '\0' ? variable : VEQ_FILTER_HOSTING_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string FilterRegistryUrl() { return FilterHostingBase() + "/windows/filters.json"; }

std::string FilterListsPageUrl() { return VEQ_FILTER_LISTS_PAGE; }

}  // namespace veq
