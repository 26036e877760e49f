#include "foundation/records/report_details.h"

#include <nlohmann/json.hpp>

#include "foundation/text/json_fields.h"

namespace veq {

std::vector<std::string> TReportDetails::ConsideredRulesArray() const {
  std::vector<std::string> rules;
  if (ConsideredRules.empty()) return rules;
  const std::string_view text = ConsideredRules;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find("\r\n", start);
    rules.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return rules;
    start = end + 2;
  }
}

nlohmann::ordered_json ToJson(const TReportDetails& record) {
  return {{"Id", record.Id},
          {"FrameId", record.FrameId},
          {"URL", record.URL},
          {"ResponseCode", record.ResponseCode},
          {"ResponseText", record.ResponseText},
          {"RequestHeaders", record.RequestHeaders},
          {"ResponseHeaders", record.ResponseHeaders},
          {"IsBlocked", record.IsBlocked},
          {"IsAllowed", record.IsAllowed},
          {"filterId", record.filterId},
          {"IsWhitelisted", record.IsWhitelisted},
          {"OriginalRule", record.OriginalRule},
          {"ConsideredRules", record.ConsideredRules},
          {"RequestType", record.RequestType}};
}

void FromJson(const nlohmann::json& object, TReportDetails& record) {
  record.Id = JsonInt64(object, "Id");
  record.FrameId = JsonInt64(object, "FrameId");
  record.URL = JsonText(object, "URL");
  record.ResponseCode = JsonInt32(object, "ResponseCode");
  record.ResponseText = JsonText(object, "ResponseText");
  record.RequestHeaders = JsonText(object, "RequestHeaders");
  record.ResponseHeaders = JsonText(object, "ResponseHeaders");
  record.IsBlocked = JsonBool(object, "IsBlocked");
  record.IsAllowed = JsonBool(object, "IsAllowed");
  record.filterId = JsonInt32(object, "filterId");
  record.IsWhitelisted = JsonBool(object, "IsWhitelisted");
  record.OriginalRule = JsonText(object, "OriginalRule");
  record.ConsideredRules = JsonText(object, "ConsideredRules");
  record.RequestType = JsonText(object, "RequestType");
}

}  // namespace veq
