#pragma once
// The maker's web pages the main window links to, on the build's maker domain. Links into
// "/handle/" carry the client id (OpenSiteLink).

#include "foundation/filters/maker_settings.h"

namespace veq {

inline constexpr const char* kSiteHome = "https://" VEQ_MAKER_DOMAIN "/";
inline constexpr const char* kSiteContact = "https://" VEQ_MAKER_DOMAIN "/handle/contact";
inline constexpr const char* kSiteFaq = "https://" VEQ_MAKER_DOMAIN "/handle/faq";
inline constexpr const char* kSitePrivacy = "https://" VEQ_MAKER_DOMAIN "/handle/privacy";
inline constexpr const char* kSiteTerms = "https://" VEQ_MAKER_DOMAIN "/handle/eula";
inline constexpr const char* kSiteReport = "https://" VEQ_MAKER_DOMAIN "/handle/report";
// The maker's support address.
inline constexpr const char* kSupportAddress = "support@" VEQ_MAKER_DOMAIN;

}  // namespace veq
