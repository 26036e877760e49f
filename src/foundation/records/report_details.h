#pragma once
// One request or connection report for the filter log, filled by the core service and sent to
// the desktop program as a JSON object with one member per field, named as the field.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "foundation/text/header_lines.h"

namespace veq {

struct TReportDetails {
  std::int64_t Id = 0;       // the request's transaction
  std::int64_t FrameId = 0;  // a second identifier of the same transaction
  std::string URL;
  std::int32_t ResponseCode = 0;
  std::string ResponseText;     // the status line's text
  std::string RequestHeaders;   // lines joined by CR LF
  std::string ResponseHeaders;  // lines joined by CR LF
  bool IsBlocked = false;       // the deciding rule blocks
  bool IsAllowed = false;       // the deciding rule is an exception
  std::int32_t filterId = 0;    // list of the deciding rule
  bool IsWhitelisted = false;   // the request's page is on the allowlist
  std::string OriginalRule;     // text of the deciding rule
  std::string ConsideredRules;  // texts of the rules considered, joined by CR LF
  std::string RequestType;

  // ConsideredRules split at every CR LF (none for an empty text).
  std::vector<std::string> ConsideredRulesArray() const;
  std::vector<TElementHeader> RequestHeadersArray() const {
    return ParseHeaderBlock(RequestHeaders);
  }
  std::vector<TElementHeader> ResponseHeadersArray() const {
    return ParseHeaderBlock(ResponseHeaders);
  }
};

nlohmann::ordered_json ToJson(const TReportDetails& record);
void FromJson(const nlohmann::json& object, TReportDetails& record);

}  // namespace veq
