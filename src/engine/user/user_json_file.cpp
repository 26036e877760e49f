/*
 * Reads and writes a JSON file for its callers and turns failures into a log line plus a return
 * value. Reading goes from descriptor to bytes, to decoded text, to an ordered JSON value; a parse
 * failure on that path hands the file to SetAsideCorruptFile, while an open or read failure leaves
 * it where it is. Writing serialises the value and replaces the file in one atomic step. No state
 * is kept between calls.
 */
#include "engine/user/user_json_file.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "foundation/files/file_utils.h"
#include "foundation/files/unique_fd.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

std::string Line(std::string_view tag, std::string_view text) {
  std::string line(tag);
  line += ' ';
  line += text;
  return line;
}

}  // namespace

std::optional<nlohmann::ordered_json> ReadUserJsonFile(const std::string& path, ILog& log,
                                                       std::string_view tag) {
  TUniqueFd file(path, O_RDONLY);
  // errno is copied at once, before a later call can change it. ENOENT is then the one error
  // answered without a log line.
  int error = file.Valid() ? 0 : errno;
  if (error == ENOENT) return std::nullopt;
  std::string bytes;
  if (error == 0) error = file.ReadAll(bytes);
  if (error != 0) {
    log.Error(Line(tag, "Cannot read " + path + ": " + std::generic_category().message(error)));
    return std::nullopt;
  }
  try {
    return ReadJson<nlohmann::ordered_json>(DecodeText(bytes));
  } catch (const nlohmann::json::exception& e) {
    // Both parse failures end the same way. An exception of another type passes through to the
    // caller and leaves the file in place.
    SetAsideCorruptFile(path, e.what(), log, tag);
    return std::nullopt;
  } catch (const JsonTooDeepException& e) {
    SetAsideCorruptFile(path, e.what(), log, tag);
    return std::nullopt;
  }
}

void SetAsideCorruptFile(const std::string& path, std::string_view reason, ILog& log,
                         std::string_view tag) {
  const std::string aside = path + ".corrupt";
  std::string line = path + " is corrupt (" + std::string(reason) + ")";
  const int error = std::rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
  if (error == 0) {
    line += "; moved to " + aside;
  } else {
    line += "; it could not be moved aside: " + std::generic_category().message(error);
  }
  log.Error(Line(tag, line));
}

std::optional<std::string> WriteUserJsonFile(const std::string& path,
                                             const nlohmann::ordered_json& value,
                                             TJsonLayout layout, ILog& log, std::string_view tag) {
  try {
    TFileUtils::WriteAllTextAtomic(path, WriteJson(value, layout));
    return std::nullopt;
  } catch (const std::exception& e) {
    log.Error(Line(tag, "Cannot save " + path + ": " + e.what()));
    // The message is copied into the returned string, so it outlives the exception.
    return e.what();
  }
}

}  // namespace veq
