#pragma once
// The maker's web addresses behind the filter lists: the filter-hosting service the registry
// and the list files are downloaded from, and the product's filter-lists page.

#include <string>
#include <string_view>

namespace veq {

// Points the hosting service elsewhere, e.g. at a test server on the loopback address.
inline constexpr std::string_view kFilterHostingEnv = "TESSALINE_FILTER_HOSTING";

// The service's base address without a trailing "/": $TESSALINE_FILTER_HOSTING when set and not
// empty, else the build setting VEQ_FILTER_HOSTING_BASE.
std::string FilterHostingBase();
// FilterHostingBase() + "/windows/filters.json": where the filter registry is updated from.
std::string FilterRegistryUrl();
// `url` moved onto FilterHostingBase() when it lies on the built-in hosting service: the list
// addresses carried in the first-start registry follow the override too.
std::string OnFilterHosting(const std::string& url);
// The page every list of the registry names as its home page ("https://<maker>/filters/").
std::string FilterListsPageUrl();

}  // namespace veq
