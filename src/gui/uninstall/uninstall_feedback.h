#pragma once
// What the uninstall feedback form sends: the form body and where it goes. The body is
// percent-encoded UTF-8, posted over https to "/feedback" of the maker's site.

#include <string>

#include "foundation/filters/maker_settings.h"

namespace veq {

// The maker's page the feedback comes from, sent as the referrer.
inline constexpr const char* kFeedbackPage = "https://" VEQ_MAKER_DOMAIN "/feedback";
inline constexpr const char* kFeedbackResource = "/feedback";

struct TFeedback {
  std::string Reason;
  std::string Comments;
  std::string Email;
};

// "subject", "comments", "email", "v" and "uid" in this order; the subject carries the build
// after the reason and the comments start with the client id.
std::string BuildFeedbackBody(const TFeedback& feedback, const std::string& build,
                              const std::string& clientId);

}  // namespace veq
