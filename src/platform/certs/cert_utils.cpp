#include "platform/certs/cert_utils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/files/unique_fd.h"
#include "foundation/system/process_utils.h"
#include "foundation/text/text_case.h"
#include "platform/browsers/home_files.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_maker.h"
#include "platform/certs/certificate_tool_lock.h"
#include "platform/certs/trust_log.h"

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

constexpr std::chrono::milliseconds kCertutilTimeLimit{20000};
// A listing holds a line per certificate: far below this.
constexpr std::size_t kMaxCertutilOutput = 256 * 1024;

std::mutex gCertSeamLock;
std::string gCertutil{kDefaultCertutil};
std::chrono::milliseconds gCertutilTimeLimit = kCertutilTimeLimit;
TBeforeExec gCertutilBeforeExec = nullptr;
std::shared_ptr<ISystemTrustStore> gTrustStore;

std::string Certutil() {
  std::lock_guard lock(gCertSeamLock);
  return gCertutil;
}

std::chrono::milliseconds CertutilTimeLimit() {
  std::lock_guard lock(gCertSeamLock);
  return gCertutilTimeLimit;
}

TBeforeExec CertutilBeforeExec() {
  std::lock_guard lock(gCertSeamLock);
  return gCertutilBeforeExec;
}

std::shared_ptr<ISystemTrustStore> TrustStore() {
  std::lock_guard lock(gCertSeamLock);
  if (!gTrustStore) gTrustStore = MakeMachineTrustStore();
  return gTrustStore;
}

// The empty password file lies in the program folder's nss folder.
std::string PasswordFile() { return Paths().AppDir + "nss/pwfile"; }

// certutil works in the database folder itself. Without a prefix Debian's NSS would open (and
// create) an SQL database even beside cert8.db.
std::string DatabaseArgument(int dbVersion) {
  if (dbVersion == 9) return "sql:.";
  if (dbVersion == 8) return "dbm:.";
  return {};
}

// The files NSS opens in a database folder, pkcs11.txt naming the modules it loads.
constexpr const char* kNssFiles[] = {"cert9.db", "key4.db", "pkcs11.txt",
                                     "cert8.db", "key3.db", "secmod.db"};
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// Only the folder's owner runs certutil there: never root on a user's folder, never one user on
// another's. certutil runs with all of the owner's groups: a folder or database file another
// member of a group may write (a planted pkcs11.txt naming their library) would run their code
// as the owner, so such a folder, and a database file that is a link, is refused.
bool OwnersFolder(const TNssFolder& db) {
  struct stat info {};
  if (::fstat(db.Fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != db.Owner.Uid) {
    return false;
  }
  std::string refused;
  if ((info.st_mode & kWritableByOthers) != 0) refused = "its folder";
  for (const char* name : kNssFiles) {
    if (!refused.empty()) break;
    struct stat file {};
    if (::fstatat(db.Fd, name, &file, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) refused = name;
    } else if (!S_ISREG(file.st_mode) || file.st_uid != db.Owner.Uid ||
               (file.st_mode & kWritableByOthers) != 0) {
      refused = name;
    }
  }
  if (refused.empty()) return true;
  ReportOnce(db.Name + " " + refused, "Left alone: " + db.Name + ", as " + refused +
                                          " is writable by others than its user, a link or "
                                          "not its user's file; certutil does not run there.");
  return false;
}

// certutil as the folder's owner in the folder, one run at a time in the folder, with `input`
// (when open) on its standard input. Its output is kept when it ran to its end, failed or not.
TToolOutcome RunCertutil(const TNssFolder& db, const std::vector<std::string>& arguments,
                         std::string* output = nullptr, int input = -1) {
  if (DatabaseArgument(db.Version).empty() || !OwnersFolder(db)) return TToolOutcome::Failed;
  std::vector<std::string> argv{Certutil()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  TToolOptions options;
  options.WorkingDirFd = db.Fd;
  options.InputFd = input;
  options.RunAs = db.Owner;
  options.RunAs->Umask = kDatabaseUmask;
  options.TimeoutMs = static_cast<int>(CertutilTimeLimit().count());
  options.BeforeExec = CertutilBeforeExec();
  options.MaxOutput = kMaxCertutilOutput;
  struct stat folder {};
  if (::fstat(db.Fd, &folder) != 0) return TToolOutcome::Failed;
  TProcessResult result;
  {
    const TDatabaseFolderLock folderLock(folder.st_dev, folder.st_ino);
    result = TProcessUtils::RunTool(argv, options);
  }
  const TToolOutcome outcome = ToolOutcome(result,
                                           "certutil " + arguments.front() + " in " + db.Name +
                                               " as user " + std::to_string(db.Owner.Uid),
                                           options.TimeoutMs);
  const bool ended = outcome == TToolOutcome::Succeeded || outcome == TToolOutcome::Failed;
  if (ended && output != nullptr) *output = std::move(result.Output);
  return outcome;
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

TToolOutcome ToolOutcome(const TProcessResult& result, std::string_view what, int limitMs) {
  if (TProcessUtils::ToolRunsCancelled()) return TToolOutcome::Cancelled;
  if (result.TimedOut && !result.Success) {
    TTrustLog::Warning(std::string(what) + " was killed before it started: stopped by its user?");
    return TToolOutcome::TimedOut;
  }
  if (result.TimedOut) {
    TTrustLog::Warning(std::string(what) + " was killed after " + std::to_string(limitMs) + " ms.");
    return TToolOutcome::TimedOut;
  }
  return result.Success && result.ExitCode == 0 ? TToolOutcome::Succeeded : TToolOutcome::Failed;
}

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
  return ImportCertificateToWindowsStorage(std::vector<std::string>{certPath});
}

bool TCertUtils::ImportCertificateToWindowsStorage(const std::vector<std::string>& certPaths) {
  try {
    std::vector<std::string> files;
    for (const std::string& certPath : certPaths) {
      if (!FileExists(certPath))
        throw ECertificateException("Certificate file not found: " + certPath);
      files.push_back(ReadFileBytes(certPath));
      if (files.back().empty()) throw ECertificateException("Certificate file is empty");
    }
    if (files.size() == 1) return TrustStore()->AddCertificate(files.front());
    // Several files as one text of PEM blocks: the store takes them in one change.
    std::string pems;
    for (const std::string& bytes : files) {
      const std::vector<std::string> certificates = ReadCertificates(bytes);
      if (certificates.empty()) return false;
      for (const std::string& der : certificates) pems += CertificateToPem(der);
    }
    return !pems.empty() && TrustStore()->AddCertificate(pems);
  } catch (const ECertificateException&) {
    throw;
  } catch (const std::exception& e) {
    throw ECertificateException(std::string("Unexpected error importing certificate: ") + e.what());
  }
}

TTrustRemoval TCertUtils::RemoveCertificateInWindowsStorage(const std::string& certName) {
  return RemoveCertificateInWindowsStorage(std::vector<std::string>{certName});
}

TTrustRemoval TCertUtils::RemoveCertificateInWindowsStorage(const std::vector<std::string>& names) {
  try {
    return TrustStore()->RemoveCertificatesIssuedBy(names);
  } catch (const std::exception& e) {
    return {false, {std::string("the system store, whose removal failed: ") + e.what()}};
  }
}

TToolOutcome TCertUtils::ListCertificates(const TNssFolder& db, std::vector<std::string>& names) {
  std::vector<TNssCertificate> certificates;
  const TToolOutcome outcome = ListCertificates(db, certificates);
  names.clear();
  for (TNssCertificate& certificate : certificates)
    names.push_back(std::move(certificate.Nickname));
  return outcome;
}

TToolOutcome TCertUtils::ListCertificates(const TNssFolder& db,
                                          std::vector<TNssCertificate>& certificates) {
  certificates.clear();
  std::string listing;
  const TToolOutcome outcome =
      RunCertutil(db, {"-L", "-d", DatabaseArgument(db.Version)}, &listing);
  if (outcome != TToolOutcome::Succeeded) return outcome;
  // "<nickname><blanks><trust flags>"; the header lines start with blanks or read as a name.
  std::string_view rest = listing;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t blanks = line.find("   ");
    if (blanks == std::string_view::npos || blanks < 1) continue;
    std::string_view trust = line.substr(blanks);
    trust.remove_prefix(std::min(trust.size(), trust.find_first_not_of(' ')));
    trust = trust.substr(0, trust.find(' '));
    certificates.push_back({std::string(line.substr(0, blanks)), std::string(trust)});
  }
  return outcome;
}

bool TCertUtils::TrustsServers(std::string_view trust) {
  return trust.substr(0, trust.find(',')).find('C') != std::string_view::npos;
}

TToolOutcome TCertUtils::InstallCertificate(const TNssFolder& db, const std::string& certPath,
                                            const std::string& certName) {
  const TUniqueFd certificate(certPath, O_RDONLY);
  if (!certificate.Valid()) return TToolOutcome::Failed;
  std::vector<std::string> arguments{
      "-A", "-t", "TCu", "-n", certName, "-d", DatabaseArgument(db.Version)};
  if (db.Version == 9) arguments.insert(arguments.end(), {"-f", PasswordFile()});
  return RunCertutil(db, arguments, nullptr, certificate.Get());
}

TToolOutcome TCertUtils::HoldsKeys(const TNssFolder& db, bool& held) {
  held = true;
  std::vector<std::string> arguments{"-K", "-d", DatabaseArgument(db.Version)};
  if (db.Version == 9) arguments.insert(arguments.end(), {"-f", PasswordFile()});
  std::string listing;
  const TToolOutcome outcome = RunCertutil(db, arguments, &listing);
  // A database without keys is a failed listing that says so; any other failure tells nothing.
  if (outcome == TToolOutcome::Failed && listing.find("no keys found") != std::string::npos) {
    held = false;
    return TToolOutcome::Succeeded;
  }
  return outcome;
}

TToolOutcome TCertUtils::DeleteCertificate(const TNssFolder& db, const std::string& nickname) {
  return RunCertutil(db, {"-D", "-d", DatabaseArgument(db.Version), "-n", nickname});
}

TToolOutcome TCertUtils::CreateDatabase(const TNssFolder& db) {
  if (db.Version != 9) return TToolOutcome::Failed;
  return RunCertutil(db, {"-N", "--empty-password", "-d", DatabaseArgument(db.Version)});
}

bool TCertUtils::RemovalTakes(std::string_view nickname, std::string_view certName) {
  if (EqualsIgnoreAsciiCase(nickname, certName)) return true;
  return nickname.size() > certName.size() &&
         nickname[nickname.size() - certName.size() - 1] == '/' &&
         EqualsIgnoreAsciiCase(nickname.substr(nickname.size() - certName.size()), certName);
}

void TCertUtils::SetCertutilPath(const std::string& path) {
  std::lock_guard lock(gCertSeamLock);
  gCertutil = path.empty() ? std::string(kDefaultCertutil) : path;
}

void TCertUtils::SetCertutilTimeLimit(std::chrono::milliseconds limit) {
  std::lock_guard lock(gCertSeamLock);
  gCertutilTimeLimit = limit.count() > 0 ? limit : kCertutilTimeLimit;
}

void TCertUtils::SetCertutilBeforeExec(TBeforeExec beforeExec) {
  std::lock_guard lock(gCertSeamLock);
  gCertutilBeforeExec = beforeExec;
}

void TCertUtils::SetSystemTrustStore(std::shared_ptr<ISystemTrustStore> store) {
  std::lock_guard lock(gCertSeamLock);
  gTrustStore = std::move(store);
}

}  // namespace veq
