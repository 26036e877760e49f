#include "platform/certs/system_trust_store.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/files/system_files.h"
#include "foundation/files/system_root.h"
#include "foundation/system/process_utils.h"
#include "foundation/text/text_case.h"
#include "platform/certs/cert_utils.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_tool_lock.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// update-ca-certificates reads only files with this extension.
constexpr std::string_view kExtension = ".crt";
// A run bundles a few hundred certificates in seconds; one that hangs is killed.
constexpr int kUpdateTimeLimitMs = 60000;
// Its report is a few lines.
constexpr std::size_t kMaxUpdateOutput = 64 * 1024;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TLocalCaFolderStore::TLocalCaFolderStore(std::string folder, std::vector<std::string> updateCommand,
                                         int timeLimitMs)
    : folder_(std::move(folder)),
      updateCommand_(std::move(updateCommand)),
      timeLimitMs_(timeLimitMs > 0 ? timeLimitMs : kUpdateTimeLimitMs) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

bool TLocalCaFolderStore::AddCertificate(std::string_view bytes) {
  const std::vector<std::string> certificates = ReadCertificates(bytes);
  if (certificates.empty()) return false;
  // The files change only while no update runs, so each run sees a whole folder.
  const auto toolLock = LockCertificateTools();
  try {
    // Trusted certificates are public: every program of every user reads them.
    EnsureSystemFolder(folder_);
    for (const std::string& der : certificates) {
      WriteSystemFile(folder_ + CertificateFingerprint(der) + std::string(kExtension),
                      CertificateToPem(der));
    }
  } catch (const std::exception&) {
    return false;
  }
  return Refresh();
}

bool TLocalCaFolderStore::RemoveCertificatesIssuedBy(std::string_view name) {
  const auto toolLock = LockCertificateTools();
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
  try {
    EnsureSystemFolder(root + "/etc/ssl/certs");
  } catch (const std::exception&) {
    // The update then fails, and with it every change of the store.
  }
  return std::make_shared<TLocalCaFolderStore>(
      root + std::string(TLocalCaFolderStore::kDefaultFolder),
      std::vector<std::string>{
          "update-ca-certificates", "--certsconf", root + "/etc/ca-certificates.conf", "--certsdir",
          root + "/usr/share/ca-certificates", "--localcertsdir",
          root + "/usr/local/share/ca-certificates", "--etccertsdir", root + "/etc/ssl/certs",
          "--hooksdir", root + "/etc/ca-certificates/update.d"});
}

// Under the certificate tools' lock. The bundle and the links the command writes belong to root
// and are readable by everyone, whatever the service's umask and group.
bool TLocalCaFolderStore::Refresh() const {
  TToolOptions options;
  options.RunAs = SystemToolIdentity();
  options.TimeoutMs = timeLimitMs_;
  options.MaxOutput = kMaxUpdateOutput;
  const TProcessResult result = TProcessUtils::RunTool(updateCommand_, options);
  return ToolOutcome(result, updateCommand_.front(), timeLimitMs_) == TToolOutcome::Succeeded;
}

}  // namespace veq
