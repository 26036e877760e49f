/*
 * Text reads and writes go through a table of shared managers, one per path, and their errors end
 * here. Atomic saves take another route: WriteAtomic fills a temporary file that already has its
 * final mode and owner, then CommitFile flushes it, renames it over the target and flushes the
 * folder, so that a reader finds either the old content or the new.
 */
#include "foundation/files/file_utils.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "foundation/exceptions.h"
#include "foundation/files/file_manager.h"
#include "foundation/files/file_ops.h"
#include "foundation/files/unique_fd.h"
#include "foundation/guid.h"
#include "foundation/thread_dict.h"

namespace veq {
namespace {

constexpr int kCommitAttempts = 5;
constexpr std::chrono::milliseconds kCommitPause{200};

// Errors that another process holding the file may cause for a moment.
bool IsRetryable(int error) {
  return error == EACCES || error == EPERM || error == EBUSY || error == ETXTBSY;
}

using TManagerTable = TThreadDictObj<std::string, std::shared_ptr<TFileManager>>;

// Never destroyed at exit, so that loggers still running then find their managers; a library
// frees it before it is unloaded (ReleaseSharedFileManagers).
std::atomic<TManagerTable*> gManagers{nullptr};

TManagerTable& Managers() {
  TManagerTable* managers = gManagers.load(std::memory_order_acquire);
  if (managers != nullptr) return *managers;
  auto* created = new TManagerTable();
  // When another thread wins, this call puts the winner's pointer in `managers`, which the last
  // return relies on. The losing table was never visible to others and can be deleted.
  if (gManagers.compare_exchange_strong(managers, created, std::memory_order_acq_rel)) {
    return *created;
  }
  delete created;  // another thread made the table first
  return *managers;
}

// Makes the rename itself durable, since fsync on a file need not cover its folder entry. A bare
// name such as "app.json" has an empty parent, so "." is opened.
void SyncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  TUniqueFd dir(folder, O_RDONLY | O_DIRECTORY);
  if (dir.Valid()) ::fsync(dir.Get());  // best effort: the move itself has happened
}

}  // namespace

// A second call deletes nullptr, which does nothing. Managers hands out a plain reference, so no
// thread may still be using the table when it is freed.
void ReleaseSharedFileManagers() { delete gManagers.exchange(nullptr, std::memory_order_acq_rel); }

std::shared_ptr<TFileManager> TFileUtils::GetRW(const std::string& filePath) {
  std::shared_ptr<TFileManager> manager;
  if (Managers().TryGetValue(filePath, manager)) return manager;
  // Two threads may both get here for one path. TryAdd keeps one manager, and the loser drops its
  // own and fetches the one in the table.
  auto created = std::make_shared<TFileManager>(filePath);
  if (Managers().TryAdd(filePath, created)) return created;
  Managers().TryGetValue(filePath, manager);  // another thread added it first
  return manager;
}

void TFileUtils::AppendTextToFile(const std::string& fname, std::string_view content) {
  try {
    GetRW(fname)->AppendFile(content);
  } catch (...) {
  }
}

void TFileUtils::WriteTextToFile(const std::string& fname, std::string_view content) {
  try {
    GetRW(fname)->SaveFile(content);
  } catch (...) {
  }
}

std::string TFileUtils::ReadTextFromFile(const std::string& fname) {
  try {
    return GetRW(fname)->ReadFile();
  } catch (...) {
    return {};
  }
}

std::vector<std::string> TFileUtils::ReadFileLines(const std::string& fname) {
  try {
    return GetRW(fname)->ReadFileLines();
  } catch (...) {
    return {};
  }
}

void TFileUtils::ReadFileLines(const std::string& fname,
                               const std::function<void(const std::string&)>& onNewLine) {
  try {
    // An exception that leaves `onNewLine` and reaches this point is swallowed too; lines already
    // handed over stay handed over.
    GetRW(fname)->ReadFileLines(onNewLine);
  } catch (...) {
  }
}

namespace {

// The body of both WriteAllTextAtomic forms: `forced` attributes, else the target's own, else
// `newFileMode`, else 0666 less the umask.
void WriteAtomic(const std::string& FileName, std::string_view Content,
                 std::optional<mode_t> newFileMode, const TFileAttributes* forced) {
  const std::string temporary = FileName + "." + NewGuidText() + ".tmp";
  // Runs on every way out. After a successful rename the temporary name is gone and unlink finds
  // nothing. Being declared before `file`, it runs after the descriptor is closed.
  struct Cleanup {
    const std::string& path;
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup{temporary};

  // Created no wider than the new mode, so private content is never readable by others.
  const mode_t createMode = forced != nullptr ? forced->Mode : newFileMode.value_or(0666);
  // Execute and set-ID bits wait for the fchmod below: a forced mode of 0750 is created as 0640 at
  // most.
  TUniqueFd file(temporary, O_WRONLY | O_CREAT | O_EXCL, createMode & 0666);
  if (!file.Valid()) throw VeqOSException(errno, "Can't create " + temporary);
  // Mode and owner are settled while the file is still empty. An existing target wins over
  // `newFileMode`: with a target of 0640 and 0600 asked for, the result is 0640. Where both calls
  // are made, fchmod follows fchown because a change of owner can clear the set-ID bits. The mask
  // drops the file type, so 0100640 becomes 0640.
  struct stat old {};
  if (forced != nullptr) {
    if (::fchown(file.Get(), forced->Uid, forced->Gid) != 0) {
      throw VeqOSException(errno, "Can't give " + temporary + " its owner");
    }
    ::fchmod(file.Get(), forced->Mode & 07777);
  } else if (::stat(FileName.c_str(), &old) == 0) {
    // Best effort: only root may hand the file to another owner.
    [[maybe_unused]] const int ignored = ::fchown(file.Get(), old.st_uid, old.st_gid);
    ::fchmod(file.Get(), old.st_mode & 07777);
  } else if (newFileMode) {
    ::fchmod(file.Get(), *newFileMode & 07777);
  }
  if (const int error = file.WriteAll(Content); error != 0) {
    throw VeqOSException(error, "Can't write " + temporary);
  }
  // Checked before the move because some file systems report a failed write only on close.
  if (const int error = file.Close(); error != 0) {
    throw VeqOSException(error, "Can't write " + temporary);
  }
  TFileUtils::CommitFile(temporary, FileName);
}

}  // namespace

void TFileUtils::WriteAllTextAtomic(const std::string& FileName, std::string_view Content,
                                    std::optional<mode_t> newFileMode) {
  WriteAtomic(FileName, Content, newFileMode, nullptr);
}

void TFileUtils::WriteAllTextAtomic(const std::string& FileName, std::string_view Content,
                                    const TFileAttributes& attributes) {
  WriteAtomic(FileName, Content, std::nullopt, &attributes);
}

void TFileUtils::CommitFile(const std::string& Source, const std::string& Destination) {
  // Write-through: the data must be on disk before the name points at it.
  if (TUniqueFd source(Source, O_RDONLY); source.Valid() && ::fsync(source.Get()) != 0) {
    throw VeqOSException(errno, "Can't flush " + Source);
  }
  IFileOps& ops = FileOps();
  // The fifth failure raises before pausing, so there are at most four pauses, 800 ms in all. An
  // error outside IsRetryable, such as EXDEV, raises at once.
  for (int attempt = 1;; ++attempt) {
    const int error = ops.ReplaceFile(Source, Destination);
    if (error == 0) break;
    if (!IsRetryable(error) || attempt == kCommitAttempts) {
      throw VeqOSException(error, "Can't move " + Source + " to " + Destination);
    }
    ops.Pause(kCommitPause);
  }
  SyncFolderOf(Destination);
}

std::string TFileUtils::MD5_file(const std::string& fname) {
  TUniqueFd file(fname, O_RDONLY);
  if (!file.Valid()) {
    if (errno == ENOENT) return {};
    throw VeqOSException(errno, "Can't open " + fname);
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    throw CustomVeqException("MD5 is not available");
  }
  std::string chunk;
  // Advances by the bytes really read, so a short read skips nothing. A file of 150000 bytes is
  // read at 0, 65536 and 131072 (18928 bytes); the empty read at 150000 ends the loop.
  for (std::uint64_t offset = 0;; offset += chunk.size()) {
    if (const int error = file.ReadAt(offset, 64 * 1024, chunk); error != 0) {
      throw VeqOSException(error, "Can't read " + fname);
    }
    if (chunk.empty()) break;
    EVP_DigestUpdate(context.get(), chunk.data(), chunk.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex.append(pair);
  }
  return hex;
}

}  // namespace veq
