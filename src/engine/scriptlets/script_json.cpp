/*
 * Adds the outer quotation marks itself and leaves the escaping to AppendJsonString, with a style
 * that asks for script breakers to be escaped and for invalid UTF-8 to be kept.
 */
#include "engine/scriptlets/script_json.h"

#include "foundation/text/json_writer.h"

namespace veq {

void AppendScriptJsonString(std::string& out, std::string_view text) {
  static constexpr TJsonStringStyle kScriptStyle{.EscapeScriptBreakers = true,
                                                 .ReplaceInvalidUtf8 = false};
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  AppendJsonString(out, text, kScriptStyle);
  out += '"';
}

}  // namespace veq
