#pragma once
// Qt keeps runtime files in $XDG_RUNTIME_DIR and, where that is not a private folder of the
// user's (CI as root, su, sudo), makes "runtime-<user>" in the temporary folder and leaves it
// there. A Qt program of the tests holds one of these from before its application object: a
// private temporary folder stands in for the environment's while that is not the user's own, and
// is removed with everything in it at the end.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/single_instance.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class ScopedRuntimeFolder {
 public:
  ScopedRuntimeFolder() {
    if (const char* current = getenv("XDG_RUNTIME_DIR")) {
      // Without a trailing "/", which would have the check follow a link.
      std::string folder = current;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      if (IsPrivateFolder(folder, getuid())) return;
    }
    folder_ = std::make_unique<TempDir>();
    std::string path = folder_->Path();
    path.pop_back();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    env_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", path.c_str());
  }
  ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
  ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

 private:
  std::unique_ptr<TempDir> folder_;  // made first, removed last
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace veq::test
