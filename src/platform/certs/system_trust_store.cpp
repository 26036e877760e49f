#include "platform/certs/system_trust_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "foundation/files/paths.h"
#include "foundation/files/system_files.h"
#include "foundation/files/system_root.h"
#include "foundation/files/unique_fd.h"
#include "foundation/system/process_utils.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "platform/certs/cert_utils.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_tool_lock.h"
#include "platform/certs/trust_log.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// update-ca-certificates reads only files with this extension.
constexpr std::string_view kExtension = ".crt";
// A run bundles a few hundred certificates in seconds; one that hangs is killed.
constexpr int kUpdateTimeLimitMs = 60000;
// The bundle the command makes in the certificates folder.
constexpr std::string_view kBundleName = "ca-certificates.crt";
// Its report is a few lines.
constexpr std::size_t kMaxUpdateOutput = 64 * 1024;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The link the update command makes to a file of the folder.
fs::path LinkOf(const std::string& certsFolder, const fs::path& file) {
  return fs::path(certsFolder) / (file.stem().string() + ".pem");
}

// A name run-parts takes: letters, digits, "_" and "-".
bool HookName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// The hooks run-parts would run, in its order.
std::vector<fs::path> Hooks(const std::string& folder) {
  std::vector<fs::path> hooks;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    if (!HookName(it->path().filename().string())) continue;
    if (it->is_regular_file(error) && ::access(it->path().c_str(), X_OK) == 0) {
      hooks.push_back(it->path());
    }
  }
  std::sort(hooks.begin(), hooks.end());
  return hooks;
}

}  // namespace

TLocalCaFolderStore::TLocalCaFolderStore(std::string folder, std::vector<std::string> updateCommand,
                                         int timeLimitMs, TTrustStoreReach reach)
    : folder_(std::move(folder)),
      updateCommand_(std::move(updateCommand)),
      timeLimitMs_(timeLimitMs > 0 ? timeLimitMs : kUpdateTimeLimitMs),
      reach_(std::move(reach)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

bool TLocalCaFolderStore::AddCertificate(std::string_view bytes) {
  const std::vector<std::string> certificates = ReadCertificates(bytes);
  if (certificates.empty()) return false;
  // The files change only while no update runs, so each run sees a whole folder.
  const auto toolLock = LockCertificateTools();
  std::vector<std::string> written;
  bool added = true;
  try {
    // Trusted certificates are public: every program of every user reads them.
    EnsureSystemFolder(folder_);
    for (const std::string& der : certificates) {
      const std::string file = folder_ + CertificateFingerprint(der) + std::string(kExtension);
      const std::string pem = CertificateToPem(der);
      if (InPlace(file, pem)) continue;
      written.push_back(file);
      WriteSystemFile(file, pem);
    }
  } catch (const std::exception&) {
    added = false;
  }
  if (added && !written.empty()) added = Refresh();
  if (!added) {
    for (const std::string& file : written) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
    // A link the failed run made would hide the next run's addition from the hooks, such as
    // Java's store: the command announces only links it makes.
    FeedHooks(Unlink(written));
  }
  ApplyPolicies();
  return added;
}

TTrustRemoval TLocalCaFolderStore::RemoveCertificatesIssuedBy(
    const std::vector<std::string>& names) {
  const auto toolLock = LockCertificateTools();
  TTrustRemoval removal;
  std::vector<std::string> removed;
  std::vector<std::string> removedPems;
  std::vector<TPolicyRoot> removedRoots;
  std::vector<std::string> removedNames;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() != kExtension || !it->is_regular_file(error)) continue;
    const std::string text = ReadWholeFile(path);
    for (const std::string& der : ReadCertificates(text)) {
      const std::string issuer = IssuerCommonName(der);
      const auto name = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
        return EqualsIgnoreAsciiCase(issuer, name);
      });
      if (name == names.end()) continue;
      std::error_code ignored;
      if (fs::remove(path, ignored)) {
        removed.push_back(path.string());
        removedPems.push_back(text);
        removedRoots.push_back({path.string(), der});
        if (std::find(removedNames.begin(), removedNames.end(), *name) == removedNames.end()) {
          removedNames.push_back(*name);
        }
      }
      break;
    }
  }
  // The hooks get this run's removals with those earlier runs could not give to all of them.
  const std::string hooksNamed =
      TStringUtils::Join(removedNames.empty() ? names : removedNames, ", ");
  for (const std::string& hook : FeedHooks(Unlink(removed))) {
    removal.Left.push_back(hooksNamed + " in " + hook);
  }
  if (!removed.empty()) {
    removal.Removed = true;
    if (!Refresh()) {
      TTrustLog::Warning(updateCommand_.front() +
                         " failed: the removed certificates leave the bundle without it.");
    }
    // Whatever the command did: a bundle it left as it was still holds the certificates.
    DropFromBundle(removedPems);
  }
  ApplyPolicies();
  for (const std::string& name : names) {
    for (const std::string& holder : HoldersOf(name))
      removal.Left.push_back(name + " in " + holder);
    for (const std::string& policy : PoliciesTrusting(reach_.Policies, name, removedRoots)) {
      removal.Left.push_back(name + " in " + policy);
    }
  }
  return removal;
}

// With no certificate left at all the update command keeps the bundle it made last.
void TLocalCaFolderStore::DropFromBundle(const std::vector<std::string>& pems) const {
  if (reach_.CertsFolder.empty()) return;
  const std::string bundle = reach_.CertsFolder + "/" + std::string(kBundleName);
  std::string text = ReadWholeFile(bundle);
  const std::size_t before = text.size();
  for (const std::string& pem : pems) {
    for (std::size_t at = text.find(pem); at != std::string::npos; at = text.find(pem)) {
      text.erase(at, pem.size());
    }
  }
  if (text.size() == before) return;
  try {
    WriteSystemFile(bundle, text);
  } catch (const std::exception& e) {
    TTrustLog::Warning(bundle + " still holds a removed certificate: " + e.what());
  }
}

std::vector<std::string> TLocalCaFolderStore::HoldersOf(std::string_view name) const {
  const auto issuedByName = [&](const std::string& text) {
    const std::vector<std::string> certificates = ReadCertificates(text);
    return std::any_of(certificates.begin(), certificates.end(), [&](const std::string& der) {
      return EqualsIgnoreAsciiCase(IssuerCommonName(der), name);
    });
  };
  std::vector<std::string> holders;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() != kExtension || !it->is_regular_file(error)) continue;
    if (issuedByName(ReadWholeFile(path))) holders.push_back(path.string());
  }
  if (reach_.CertsFolder.empty()) return holders;
  const std::string bundle = reach_.CertsFolder + "/" + std::string(kBundleName);
  const TUniqueFd file(bundle, O_RDONLY);
  std::string text;
  const bool unread = file.Valid() ? file.ReadAll(text) != 0 : errno != ENOENT;
  if (unread || issuedByName(text)) holders.push_back(bundle);
  return holders;
}

bool TLocalCaFolderStore::InPlace(const std::string& file, const std::string& pem) const {
  std::error_code error;
  if (!fs::is_regular_file(file, error) || ReadWholeFile(file) != pem) return false;
  if (reach_.CertsFolder.empty()) return true;
  const fs::path link = LinkOf(reach_.CertsFolder, file);
  return fs::is_symlink(link, error) && fs::equivalent(link, file, error);
}

std::string TLocalCaFolderStore::Unlink(const std::vector<std::string>& removedFiles) const {
  if (reach_.CertsFolder.empty() || removedFiles.empty()) return {};
  std::string lines;
  std::vector<std::string> linkNames;
  for (const std::string& file : removedFiles) {
    const fs::path link = LinkOf(reach_.CertsFolder, file);
    std::error_code error;
    if (fs::is_symlink(link, error) &&
        fs::read_symlink(link, error).lexically_normal() == fs::path(file).lexically_normal()) {
      fs::remove(link, error);
      lines += "-" + link.string() + "\n";
    }
    linkNames.push_back(link.filename().string());
  }
  // The hash links to those links, which the command's next run would not see.
  std::error_code error;
  for (fs::directory_iterator it(reach_.CertsFolder, error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored) || fs::exists(it->path(), ignored)) continue;
    const std::string target = fs::read_symlink(it->path(), ignored).filename().string();
    if (std::find(linkNames.begin(), linkNames.end(), target) != linkNames.end()) {
      fs::remove(it->path(), ignored);
    }
  }
  return lines;
}

std::vector<std::string> TLocalCaFolderStore::FeedHooks(std::string lines) const {
  std::error_code error;
  const bool recorded =
      !reach_.PendingRemovals.empty() && fs::exists(reach_.PendingRemovals, error);
  if (recorded) {
    const std::string pending = ReadWholeFile(reach_.PendingRemovals);
    std::string_view rest = pending;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string line(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // A link that is back stands for a certificate trusted again: no removal any more.
      const bool back =
          line.size() > 1 && fs::is_symlink(fs::symlink_status(line.substr(1), error));
      if (!line.starts_with('-') || back || lines.find(line + "\n") != std::string::npos) {
        continue;
      }
      lines += line + "\n";
    }
  }
  if (lines.empty()) {
    if (recorded) fs::remove(reach_.PendingRemovals, error);
    return {};
  }
  std::vector<std::string> failed = RunHooks(lines);
  if (reach_.PendingRemovals.empty()) return failed;
  try {
    if (failed.empty()) {
      fs::remove(reach_.PendingRemovals);
    } else {
      fs::create_directories(fs::path(reach_.PendingRemovals).parent_path());
      WriteSystemFile(reach_.PendingRemovals, lines);
    }
  } catch (const std::exception& e) {
    TTrustLog::Warning(reach_.PendingRemovals + " could not be written: " + e.what());
  }
  return failed;
}

// Each hook gets the lines on its standard input, as the update command passes them.
std::vector<std::string> TLocalCaFolderStore::RunHooks(const std::string& lines) const {
  std::vector<std::string> failed;
  for (const fs::path& hook : Hooks(reach_.HooksFolder)) {
    const TUniqueFd input(::memfd_create("hook-input", MFD_CLOEXEC));
    if (!input.Valid() || input.WriteAll(lines) != 0 || ::lseek(input.Get(), 0, SEEK_SET) != 0) {
      failed.push_back("the stores fed by " + hook.string() + ", which could not run");
      continue;
    }
    TToolOptions options;
    options.RunAs = SystemToolIdentity();
    options.TimeoutMs = timeLimitMs_;
    options.MaxOutput = kMaxUpdateOutput;
    options.InputFd = input.Get();
    const TProcessResult result = TProcessUtils::RunTool({hook.string()}, options);
    const TToolOutcome outcome = ToolOutcome(result, hook.string(), timeLimitMs_);
    if (outcome == TToolOutcome::Succeeded) continue;
    // A run killed at its limit is logged as such already.
    if (outcome == TToolOutcome::Failed) {
      TTrustLog::Warning(hook.string() + " failed on the removed certificates.");
    }
    failed.push_back("the stores fed by " + hook.string() + ", which failed");
  }
  return failed;
}

void TLocalCaFolderStore::ApplyPolicies() const {
  if (reach_.Policies.Firefox.empty() && reach_.Policies.Chromium.empty()) return;
  std::vector<TPolicyRoot> roots;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() != kExtension || !it->is_regular_file(error)) continue;
    for (std::string& der : ReadCertificates(ReadWholeFile(path))) {
      roots.push_back({path.string(), std::move(der)});
    }
  }
  std::sort(roots.begin(), roots.end(),
            [](const TPolicyRoot& a, const TPolicyRoot& b) { return a.File < b.File; });
  ApplyBrowserPolicies(reach_.Policies, folder_, roots);
}

std::shared_ptr<ISystemTrustStore> MakeMachineTrustStore() {
  const std::string root = SystemRoot();
  const std::string certsFolder = root + "/etc/ssl/certs";
  const std::string hooksFolder = root + "/etc/ca-certificates/update.d";
  // Before the data folder is known the record is left out rather than put in the working folder.
  const std::string pending = Paths().LocalDir.empty() ? "" : Paths().LocalDir + "hook-removals";
  TTrustStoreReach reach{certsFolder, hooksFolder, MachineBrowserPolicyFiles(), pending};
  if (root.empty()) {
    return std::make_shared<TLocalCaFolderStore>(std::string(TLocalCaFolderStore::kDefaultFolder),
                                                 std::vector<std::string>{"update-ca-certificates"},
                                                 0, std::move(reach));
  }
  // The command works in its certificates folder, which must exist.
  try {
    EnsureSystemFolder(certsFolder);
  } catch (const std::exception&) {
    // The update then fails, and with it every change of the store.
  }
  return std::make_shared<TLocalCaFolderStore>(
      root + std::string(TLocalCaFolderStore::kDefaultFolder),
      std::vector<std::string>{"update-ca-certificates", "--certsconf",
                               root + "/etc/ca-certificates.conf", "--certsdir",
                               root + "/usr/share/ca-certificates", "--localcertsdir",
                               root + "/usr/local/share/ca-certificates", "--etccertsdir",
                               certsFolder, "--hooksdir", hooksFolder},
      0, std::move(reach));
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
