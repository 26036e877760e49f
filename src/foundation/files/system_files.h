#pragma once
// How the files the system writes outside its data folder look. The units, the autostart entry,
// the hosts file and the trust store are the machine's own files: readable by everyone and owned
// by root, whatever the service's umask (027) and group (tessaline) would make of them.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "foundation/system/spawn.h"

namespace veq {

inline constexpr mode_t kSystemFileMode = 0644;
inline constexpr mode_t kSystemFolderMode = 0755;
// What a tool that writes system files runs with.
inline constexpr mode_t kSystemUmask = 022;

// Writes the file atomically (TFileUtils::WriteAllTextAtomic) with exactly `mode` and the system
// owner, also when it existed with others. Raises VeqOSException.
void WriteSystemFile(const std::string& path, std::string_view content,
                     mode_t mode = kSystemFileMode);
// Makes `path` a folder of the system's: it and the missing folders above it are created,
// `path` itself gets kSystemFolderMode and the system owner even when it existed; folders that
// existed above it keep theirs. Raises VeqOSException.
void EnsureSystemFolder(const std::string& path);
// Who runs a tool that writes system files (update-ca-certificates): the system owner, with the
// umask of system files.
TRunAs SystemToolIdentity();

}  // namespace veq
