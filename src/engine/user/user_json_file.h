#pragma once
// The JSON files of the user's own lists (filtered applications, HTTPS exclusions). They are
// replaced whole and atomically. A file that cannot be used is reported and moved aside to
// "<file>.corrupt" instead of being overwritten by the next save, so what the user had in it
// can still be recovered.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/log.h"
#include "foundation/text/json_writer.h"

namespace veq {

// The file's JSON, members in file order (a byte-order mark honoured). None when the file does not
// exist, when it cannot be read (logged) and when it does not parse (logged and moved aside). `tag`
// opens every logged line, e.g. "[Apps]".
std::optional<nlohmann::ordered_json> ReadUserJsonFile(const std::string& path, ILog& log,
                                                       std::string_view tag);

// Logs that the file cannot be used because of `reason` and moves it to path + ".corrupt",
// replacing an older one.
void SetAsideCorruptFile(const std::string& path, std::string_view reason, ILog& log,
                         std::string_view tag);

// Replaces the file atomically with the JSON text. A failure is logged, leaves the file as it
// was and is answered with its reason; none when the file was written.
std::optional<std::string> WriteUserJsonFile(const std::string& path,
                                             const nlohmann::ordered_json& value,
                                             TJsonLayout layout, ILog& log, std::string_view tag);

}  // namespace veq
