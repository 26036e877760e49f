#include "platform/certs/cert_utils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/files/unique_fd.h"
#include "foundation/system/process_utils.h"
#include "foundation/text/text_case.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_maker.h"
#include "platform/certs/certificate_tool_lock.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultCertutil = "/usr/bin/certutil";
// Readable by root only: the root's key and certificate.
constexpr std::string_view kAuthorityFileName = "VelmoraPersonalCA.pem";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
// A browser's database is private to its user, as the browsers make it: folders 0700, files 0600.
constexpr mode_t kDatabaseUmask = 077;

std::mutex gSeamLock;
std::string gCertutil{kDefaultCertutil};
std::shared_ptr<ISystemTrustStore> gTrustStore;

std::string Certutil() {
  std::lock_guard lock(gSeamLock);
  return gCertutil;
}

std::shared_ptr<ISystemTrustStore> TrustStore() {
  std::lock_guard lock(gSeamLock);
  if (!gTrustStore) gTrustStore = MakeMachineTrustStore();
  return gTrustStore;
}

// certutil runs in the program folder's nss folder, where the empty password file lies.
std::string NssFolder() { return Paths().AppDir + "nss/"; }

// Without a prefix Debian's NSS would open (and create) an SQL database even beside cert8.db.
std::string DatabaseArgument(const std::string& storageDir, int dbVersion) {
  if (dbVersion == 9) return "sql:" + storageDir;
  if (dbVersion == 8) return "dbm:" + storageDir;
  return {};
}

// certutil runs as the owner of the database folder, so whatever it writes stays theirs.
std::optional<TRunAs> FolderOwner(const std::string& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return std::nullopt;
  return TRunAs{info.st_uid, info.st_gid, kDatabaseUmask};
}

// certutil as `owner`, one run at a time in the process, its output captured.
TProcessResult RunCertutil(const std::vector<std::string>& arguments, const TRunAs& owner) {
  std::vector<std::string> argv{Certutil()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto toolLock = LockCertificateTools();
  return TProcessUtils::ExecuteAndCapture(argv, NssFolder(), TProcessUtils::kInfinite, owner);
}

// The same with `inputFile` (when given) on its standard input, its output not captured.
void RunCertutilWithInput(const std::vector<std::string>& arguments, const TRunAs& owner,
                          const std::string& inputFile) {
  std::vector<std::string> argv{Certutil()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto toolLock = LockCertificateTools();
  TProcessUtils::ExecuteAndWait(argv, NssFolder(), owner, inputFile);
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::string ReadFileBytes(const std::string& path) {
  const TUniqueFd file(path, O_RDONLY);
  if (!file.Valid()) throw VeqOSException(errno, "Cannot open file " + path);
  std::string bytes;
  if (const int error = file.ReadAll(bytes); error != 0) {
    throw VeqOSException(error, "Cannot read file " + path);
  }
  return bytes;
}

// The root's key and certificate: read back, or made anew (second of the pair: made anew).
std::pair<TKeyAndCertificate, bool> LoadOrMakeAuthority(const std::string& selfHost) {
  const std::string folder = Paths().LocalDir + std::string(kAuthorityFolderName) + "/";
  const std::string file = folder + std::string(kAuthorityFileName);
  if (FileExists(file)) {
    if (auto authority = ReadKeyAndCertificate(ReadFileBytes(file))) return {*authority, false};
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || ::chmod(folder.c_str(), kPrivateFolderMode) != 0) {
    throw VeqOSException(error ? error.value() : errno, "Can't create " + folder);
  }
  TKeyAndCertificate authority = MakeRootCertificate(std::string(kPersonalCaName), selfHost);
  TFileUtils::WriteAllTextAtomic(file, authority.Combined(), kPrivateFileMode);
  return {authority, true};
}

}  // namespace

void TCertUtils::ExportCertificates(const std::string& selfHost) {
  const std::string caFile = Paths().LocalDir + std::string(kPersonalCaFileName);
  const std::string selfCertificateFile = Paths().LocalDir + std::string(kSelfCertificateFileName);
  const std::string selfKeyFile = Paths().LocalDir + std::string(kSelfKeyFileName);
  if (FileExists(caFile) && FileExists(selfCertificateFile) && FileExists(selfKeyFile)) return;

  const auto [authority, newRoot] = LoadOrMakeAuthority(selfHost);
  if (newRoot || !FileExists(caFile)) {
    const std::vector<std::string> der = ReadCertificates(authority.CertificatePem);
    TFileUtils::WriteAllTextAtomic(caFile, der.at(0));
  }
  std::optional<TKeyAndCertificate> self;
  if (!newRoot && FileExists(selfKeyFile)) self = ReadKeyAndCertificate(ReadFileBytes(selfKeyFile));
  if (!self) {
    self = MakeServerCertificate(selfHost, authority);
    TFileUtils::WriteAllTextAtomic(selfKeyFile, self->Combined(), kPrivateFileMode);
    TFileUtils::WriteAllTextAtomic(selfCertificateFile, self->CertificatePem);
  } else if (!FileExists(selfCertificateFile)) {
    TFileUtils::WriteAllTextAtomic(selfCertificateFile, self->CertificatePem);
  }
}

bool TCertUtils::ImportCertificateToWindowsStorage(const std::string& certPath) {
  try {
    if (!FileExists(certPath))
      throw ECertificateException("Certificate file not found: " + certPath);
    const std::string bytes = ReadFileBytes(certPath);
    if (bytes.empty()) throw ECertificateException("Certificate file is empty");
    return TrustStore()->AddCertificate(bytes);
  } catch (const ECertificateException&) {
    throw;
  } catch (const std::exception& e) {
    throw ECertificateException(std::string("Unexpected error importing certificate: ") + e.what());
  }
}

bool TCertUtils::RemoveCertificateInWindowsStorage(const std::string& certName) {
  try {
    return TrustStore()->RemoveCertificatesIssuedBy(certName);
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> TCertUtils::GetInstalledCertificates(const std::string& storageDir,
                                                              int dbVersion) {
  std::vector<std::string> names;
  const std::string database = DatabaseArgument(storageDir, dbVersion);
  const auto owner = FolderOwner(storageDir);
  if (database.empty() || !owner) return names;
  const TProcessResult listing = RunCertutil({"-L", "-d", database}, *owner);
  if (!listing.Success) return names;
  // "<nickname><blanks><trust flags>"; the header lines start with blanks or read as a name.
  std::string_view rest = listing.Output;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t blanks = line.find("   ");
    if (blanks != std::string_view::npos && blanks >= 1) names.emplace_back(line.substr(0, blanks));
  }
  return names;
}

bool TCertUtils::IsCertificateInStorage(const std::string& storageDir, const std::string& certName,
                                        int dbVersion) {
  for (const std::string& name : GetInstalledCertificates(storageDir, dbVersion)) {
    if (EqualsIgnoreAsciiCase(name, certName)) return true;
  }
  return false;
}

void TCertUtils::InstallCertificate(const std::string& storageDir, const std::string& certPath,
                                    int dbVersion, const std::string& certName) {
  const std::string database = DatabaseArgument(storageDir, dbVersion);
  const auto owner = FolderOwner(storageDir);
  if (database.empty() || !owner) return;
  std::vector<std::string> arguments{"-A", "-t", "TCu", "-n", certName, "-d", database};
  if (dbVersion == 9) arguments.insert(arguments.end(), {"-f", "pwfile"});
  // The certificate comes on standard input, opened here: the database's owner may have no
  // right to read the service's data folder.
  RunCertutilWithInput(arguments, *owner, certPath);
}

void TCertUtils::RemoveCertificate(const std::string& storageDir, const std::string& certName,
                                   int dbVersion) {
  const std::string database = DatabaseArgument(storageDir, dbVersion);
  const auto owner = FolderOwner(storageDir);
  if (database.empty() || !owner) return;
  const std::string suffix = "/" + certName;
  for (const std::string& nickname : GetInstalledCertificates(storageDir, dbVersion)) {
    const bool endsWithName =
        nickname.size() >= suffix.size() &&
        EqualsIgnoreAsciiCase(std::string_view(nickname).substr(nickname.size() - suffix.size()),
                              suffix);
    if (!EqualsIgnoreAsciiCase(nickname, certName) && !endsWithName) continue;
    RunCertutilWithInput({"-D", "-d", database, "-n", nickname}, *owner, {});
  }
}

bool TCertUtils::CreateDatabase(const std::string& storageDir, TRunAs owner) {
  if (FileExists(storageDir + "/cert9.db")) return true;
  owner.Umask = kDatabaseUmask;
  // As the owner: the folders are made with their rights only, and belong to them.
  const TProcessResult folder = TProcessUtils::ExecuteAndCapture({"mkdir", "-p", storageDir}, {},
                                                                 TProcessUtils::kInfinite, owner);
  if (!folder.Success || folder.ExitCode != 0) return false;
  // Never a database in a folder someone else holds.
  const auto actual = FolderOwner(storageDir);
  if (!actual || actual->Uid != owner.Uid) return false;
  return RunCertutil({"-N", "--empty-password", "-d", "sql:" + storageDir}, owner).ExitCode == 0;
}

void TCertUtils::SetCertutilPath(const std::string& path) {
  std::lock_guard lock(gSeamLock);
  gCertutil = path.empty() ? std::string(kDefaultCertutil) : path;
}

void TCertUtils::SetSystemTrustStore(std::shared_ptr<ISystemTrustStore> store) {
  std::lock_guard lock(gSeamLock);
  gTrustStore = std::move(store);
}

}  // namespace veq
