#pragma once
// The system's time stamp, the missing-program-file check and version comparison.

#include <cstdint>
#include <string_view>

namespace veq {

class TCommonUtils {
 public:
  // Whole seconds since 1970-01-01 00:00:00 of the local wall-clock time: Unix time shifted by
  // the local offset from UTC. Stored time stamps use this same form.
  static std::int64_t getUnixTImestamp();
  // True as soon as one program file of the installation is missing from AppDir.
  static bool IsVEQFileMissing();
  // Compares the first four dot-separated parts as integers (a part that is not one counts 0).
  static bool IsNewerVersion(std::string_view oldVersion, std::string_view newVersion);
};

}  // namespace veq
