/*
 * Small helpers without state of their own: a local-time stamp, a check that the program's files
 * are present, and a version comparison. The comparison cuts both versions into dotted parts,
 * reads each as a number and lets the first difference among four decide.
 */
#include "foundation/common_utils.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/files/paths.h"

namespace veq {
namespace {

// The integer value of one version part; 0 when it is not a 32-bit integer.
std::int32_t PartValue(std::string_view part) {
  // std::from_chars does not accept a leading plus sign.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The whole part must be consumed, so "3b" counts as 0, not 3.
  if (error != std::errc() || end != part.data() + part.size() || part.empty()) return 0;
  return value;
}

// The part at `index` (0-based) of a dotted version; empty when it has fewer parts.
std::string_view Part(std::string_view version, int index) {
  // For "1.2.3" and index 1 this drops "1." and returns "2"; index 3 runs out of dots and gives an
  // empty part, which PartValue reads as 0.
  for (int i = 0; i < index; ++i) {
    const size_t dot = version.find('.');
    if (dot == std::string_view::npos) return {};
    version.remove_prefix(dot + 1);
  }
  return version.substr(0, version.find('.'));
}

}  // namespace

std::int64_t TCommonUtils::getUnixTImestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Adds the zone's offset from UTC: at UTC+2 the stamp is 7200 above the plain Unix time. Compare
  // it only with stamps made here.
  return static_cast<std::int64_t>(now) + local.tm_gmtoff;
}

bool TCommonUtils::IsVEQFileMissing() {
  for (const std::string_view name : {kGuiProgramName, kServiceProgramName, kNetFilterLibraryName,
                                      kNetworkLibraryName, kCoreLibraryName}) {
    std::error_code error;
    const bool exists = std::filesystem::exists(Paths().AppDir + std::string(name), error);
    // A failed check is not taken as a missing file; the function then answers false without
    // looking at the remaining names.
    if (error) return false;
    if (!exists) return true;
  }
  return false;
}

bool TCommonUtils::IsNewerVersion(std::string_view oldVersion, std::string_view newVersion) {
  for (int i = 0; i < 4; ++i) {
    const std::int32_t oldPart = PartValue(Part(oldVersion, i));
    const std::int32_t newPart = PartValue(Part(newVersion, i));
    // Parts compare as numbers, so "1.10" is newer than "1.9", while "1.2" and "1.2.0" are equal.
    if (oldPart != newPart) return newPart > oldPart;
  }
  return false;
}

}  // namespace veq
