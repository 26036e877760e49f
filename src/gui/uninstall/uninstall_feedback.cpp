#include "gui/uninstall/uninstall_feedback.h"

#include "rules/url/url_utils.h"

namespace veq {

std::string BuildFeedbackBody(const TFeedback& feedback, const std::string& build,
                              const std::string& clientId) {
  // The build suffix is encoded with the reason: a bare space has no place in a form body.
  return "subject=" + TURLUtils::PercentEncode(feedback.Reason + " - v" + build) +
         "&comments=" + TURLUtils::PercentEncode("UID: " + clientId + "\r\n" + feedback.Comments) +
         "&email=" + TURLUtils::PercentEncode(feedback.Email) +
         "&v=" + TURLUtils::PercentEncode(build) + "&uid=" + TURLUtils::PercentEncode(clientId);
}

}  // namespace veq
