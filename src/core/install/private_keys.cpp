#include "core/install/private_keys.h"

#include <filesystem>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/files/paths.h"
#include "kit/network/kit_config.h"
#include "platform/certs/cert_utils.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// The kit keeps its root and key in this folder of its state folder.
constexpr std::string_view kKitKeysFolderName = "ssl";

void Delete(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) throw VeqOSException(error.value(), "Can't delete " + path.string());
}

}  // namespace

void DeletePrivateKeys() {
  const fs::path local = Paths().LocalDir;
  Delete(local / kAuthorityFolderName);
  for (const std::string_view name :
       {kSelfKeyFileName, kSelfCertificateFileName, kPersonalCaFileName}) {
    Delete(local / name);
  }
  const fs::path kitState = kit::LoadKitConfig().stateFolder;
  Delete(kitState / kKitKeysFolderName);
  // Only an empty folder goes: the configuration may name one that holds more.
  std::error_code ignored;
  fs::remove(kitState, ignored);
}

}  // namespace veq
