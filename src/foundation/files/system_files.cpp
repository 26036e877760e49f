/*
 * Creates files and folders whose owner depends on who runs the process. One helper picks the
 * owner, and file writes, folder creation and the identity handed to tools all take it from there,
 * so the three agree.
 */
#include "foundation/files/system_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "foundation/exceptions.h"
#include "foundation/files/file_utils.h"

namespace veq {
namespace {

// root:root for root. Only root gives files to others: any other process (a test) keeps its own
// user and group.
TFileAttributes SystemAttributes(mode_t mode) {
  if (::geteuid() == 0) return {mode, 0, 0};
  return {mode, ::geteuid(), ::getegid()};
}

void Apply(const std::string& folder, const TFileAttributes& attributes) {
  // The owner is set first because chown may clear set-ID bits, which the chmod then sets as
  // asked.
  if (::chown(folder.c_str(), attributes.Uid, attributes.Gid) != 0 ||
      ::chmod(folder.c_str(), attributes.Mode) != 0) {
    throw VeqOSException(errno, "Can't set the owner and mode of " + folder);
  }
}

}  // namespace

void WriteSystemFile(const std::string& path, std::string_view content, mode_t mode) {
  TFileUtils::WriteAllTextAtomic(path, content, SystemAttributes(mode));
}

void EnsureSystemFolder(const std::string& path) {
  const TFileAttributes attributes = SystemAttributes(kSystemFolderMode);
  std::filesystem::path folder;
  for (const std::filesystem::path& part : std::filesystem::path(path).lexically_normal()) {
    if (part.empty()) continue;  // after a trailing "/"
    folder /= part;
    // mkdir cuts the mode by the umask (0755 under 027 gives 0750), hence the Apply that follows.
    if (::mkdir(folder.c_str(), attributes.Mode) == 0) {
      Apply(folder.string(), attributes);
    } else if (errno != EEXIST) {
      throw VeqOSException(errno, "Can't create " + folder.string());
    }
  }
  struct stat info {};
  // EEXIST also covers a plain file, so the last component is checked here. An empty path ends
  // here too: nothing was created and stat fails.
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw VeqOSException(ENOTDIR, "Can't create " + folder.string());
  }
  Apply(folder.string(), attributes);
}

TRunAs SystemToolIdentity() {
  const TFileAttributes owner = SystemAttributes(kSystemFileMode);
  return {owner.Uid, owner.Gid, kSystemUmask, {}};
}

}  // namespace veq
