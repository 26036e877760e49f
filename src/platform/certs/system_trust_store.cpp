#include "platform/certs/system_trust_store.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "foundation/files/file_utils.h"
#include "foundation/files/system_root.h"
#include "foundation/system/process_utils.h"
#include "foundation/text/text_case.h"
#include "platform/certs/certificate_codec.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// Trusted certificates are public: every program of every user reads them.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
// update-ca-certificates reads only files with this extension.
constexpr std::string_view kExtension = ".crt";

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TLocalCaFolderStore::TLocalCaFolderStore(std::string folder, std::vector<std::string> updateCommand)
    : folder_(std::move(folder)), updateCommand_(std::move(updateCommand)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

bool TLocalCaFolderStore::AddCertificate(std::string_view bytes) {
  const std::vector<std::string> certificates = ReadCertificates(bytes);
  if (certificates.empty()) return false;
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error || ::chmod(folder_.c_str(), kFolderMode) != 0) return false;
  try {
    for (const std::string& der : certificates) {
      TFileUtils::WriteAllTextAtomic(
          folder_ + CertificateFingerprint(der) + std::string(kExtension), CertificateToPem(der),
          kFileMode);
    }
  } catch (const std::exception&) {
    return false;
  }
  return Refresh();
}

bool TLocalCaFolderStore::RemoveCertificatesIssuedBy(std::string_view name) {
  bool removed = false;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() != kExtension || !it->is_regular_file(error)) continue;
    for (const std::string& der : ReadCertificates(ReadWholeFile(path))) {
      if (!EqualsIgnoreAsciiCase(IssuerCommonName(der), name)) continue;
      std::error_code ignored;
      removed |= fs::remove(path, ignored);
      break;
    }
  }
  return removed && Refresh();
}

std::shared_ptr<ISystemTrustStore> MakeMachineTrustStore() {
  const std::string root = SystemRoot();
  if (root.empty()) return std::make_shared<TLocalCaFolderStore>();
  // The command works in its certificates folder, which must exist.
  std::error_code ignored;
  fs::create_directories(root + "/etc/ssl/certs", ignored);
  return std::make_shared<TLocalCaFolderStore>(
      root + std::string(TLocalCaFolderStore::kDefaultFolder),
      std::vector<std::string>{
          "update-ca-certificates", "--certsconf", root + "/etc/ca-certificates.conf", "--certsdir",
          root + "/usr/share/ca-certificates", "--localcertsdir",
          root + "/usr/local/share/ca-certificates", "--etccertsdir", root + "/etc/ssl/certs",
          "--hooksdir", root + "/etc/ca-certificates/update.d"});
}

bool TLocalCaFolderStore::Refresh() const {
  // One run at a time in this process: update-ca-certificates rewrites its bundle through a
  // temporary file of a fixed name, and the core imports its two roots on two threads.
  static std::mutex running;
  std::lock_guard guard(running);
  return TProcessUtils::ExecuteAndCapture(updateCommand_, {}, TProcessUtils::kInfinite).ExitCode ==
         0;
}

}  // namespace veq
