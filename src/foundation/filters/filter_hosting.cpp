/*
 * Builds the filter download addresses from a compiled-in base that an environment variable can
 * replace.
 */
#include "foundation/filters/filter_hosting.h"

#include <stdlib.h>

#include "foundation/filters/maker_settings.h"

namespace veq {

std::string FilterHostingBase() {
  const char* variable = ::getenv(std::string(kFilterHostingEnv).c_str());
  // A variable set to empty counts as unset.
  std::string base = variable != nullptr && *variable != '\0' ? variable : VEQ_FILTER_HOSTING_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string FilterRegistryUrl() { return FilterHostingBase() + "/windows/filters.json"; }

std::string OnFilterHosting(const std::string& url) {
  constexpr std::string_view kBuiltIn = VEQ_FILTER_HOSTING_BASE;
  // The "/" must follow the base directly, so a longer host name that merely starts with it is
  // left unchanged.
  if (url.size() <= kBuiltIn.size() || !url.starts_with(kBuiltIn) || url[kBuiltIn.size()] != '/') {
    return url;
  }
  return FilterHostingBase() + url.substr(kBuiltIn.size());
}

std::string FilterListsPageUrl() { return VEQ_FILTER_LISTS_PAGE; }

}  // namespace veq
