/*
 * Parses a $removeheader value into a side, request or response, and a header name, and answers
 * for a message of either side which header to drop. The constructor lower-cases the value, takes
 * off the "request:" prefix and keeps the name only if MayRemove allows it. GetHeaderName then
 * works from the stored result.
 */
#include "rules/modifiers/remove_header_modifier.h"

#include <algorithm>
#include <array>

#include "foundation/exceptions.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

constexpr std::string_view kRequestPrefix = "request:";

// Entries must be lower-case, because they are compared exactly with a name that has already been
// lower-cased.
constexpr std::array<std::string_view, 48> kForbiddenHeaders = {
    "access-control-allow-origin",
    "access-control-allow-credentials",
    "access-control-allow-headers",
    "access-control-allow-methods",
    "access-control-expose-headers",
    "access-control-max-age",
    "access-control-request-headers",
    "access-control-request-method",
    "origin",
    "timing-allow-origin",
    "allow",
    "cross-origin-embedder-policy",
    "cross-origin-opener-policy",
    "cross-origin-resource-policy",
    "content-security-policy",
    "content-security-policy-report-only",
    "expect-ct",
    "feature-policy",
    "origin-isolation",
    "strict-transport-security",
    "upgrade-insecure-requests",
    "x-content-type-options",
    "x-download-options",
    "x-frame-options",
    "x-permitted-cross-domain-policies",
    "x-powered-by",
    "x-xss-protection",
    "public-key-pins",
    "public-key-pins-report-only",
    "sec-websocket-key",
    "sec-websocket-extensions",
    "sec-websocket-accept",
    "sec-websocket-protocol",
    "sec-websocket-version",
    "p3p",
    "sec-fetch-mode",
    "sec-fetch-dest",
    "sec-fetch-site",
    "sec-fetch-user",
    "referrer-policy",
    "content-type",
    "content-length",
    "accept",
    "accept-encoding",
    "host",
    "connection",
    "transfer-encoding",
    "upgrade",
};

bool MayRemove(std::string_view name) {
  // The "request:" prefix is gone by now, so a colon left in the name, as in "request:a:b",
  // refuses it.
  return name.find(':') == std::string_view::npos &&
         std::find(kForbiddenHeaders.begin(), kForbiddenHeaders.end(), name) ==
             kForbiddenHeaders.end();
}

}  // namespace

TRemoveHeaderModifier::TRemoveHeaderModifier(std::string_view value, bool isAllowlist)
    : value_(AsciiLowerCase(value)) {
  if (value_.empty() && !isAllowlist) {
    throw VeqRulesException("Invalid $removeheader rule, removeheader value must not be empty");
  }
  std::string_view name = value_;
  // "Request:X-Test" is stored as "request:x-test" and gives the request side with the name
  // "x-test". For "request:host" the side is set but headerName_ stays unset.
  isRequest_ = name.starts_with(kRequestPrefix);
  if (isRequest_) name.remove_prefix(kRequestPrefix.size());
  if (MayRemove(name)) headerName_ = std::string(name);
}

std::optional<std::string> TRemoveHeaderModifier::GetHeaderName(bool isRequestSide) const {
  // An empty name passes MayRemove, as with the value "request:", so it has to be filtered here.
  if (!headerName_ || headerName_->empty() || isRequest_ != isRequestSide) return std::nullopt;
  return headerName_;
}

}  // namespace veq
