/*
 * Holds a list of strings in memory and mirrors it to one text file. A mutator edits the entries
 * under the list lock, releases it, then goes through Changed, which saves and only then notifies.
 * Load and Save take the file lock first and the list lock inside it, and new code has to keep
 * that order. A failed read sets a flag that blocks saving until a later load succeeds or finds no
 * file.
 */
#include "engine/user/string_list_base.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "foundation/files/file_utils.h"
#include "foundation/files/save_retry.h"
#include "foundation/files/unique_fd.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

// The user lists are read by the desktop program as well, which expects the mark.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

// Log() dereferences the pointer unchecked, so a null argument is swapped for an empty log here.
TStringListBase::TStringListBase(ILogPtr log)
    : FLog(log ? std::move(log) : std::make_shared<TEmptyLog>()) {}

// While disabled only the path is stored; SetEnabled just flips the flag, so reading the file then
// takes a separate Load.
void TStringListBase::SetFilePath(const std::string& path) {
  FFilePath = path;
  if (GetEnabled()) Load();
}

void TStringListBase::Add(const std::string& entry) {
  if (!GetEnabled()) return;
  {
    // The inner scope drops the lock before Changed: Save calls GetItems, which locks FLock again,
    // and the mutex is not recursive.
    std::unique_lock lock(FLock);
    if (std::find(FItems.begin(), FItems.end(), entry) == FItems.end()) FItems.push_back(entry);
  }
  Changed();
}

void TStringListBase::AddItems(const std::vector<std::string>& entries) {
  if (!GetEnabled()) return;
  {
    std::unique_lock lock(FLock);
    for (const std::string& entry : entries) {
      if (std::find(FItems.begin(), FItems.end(), entry) == FItems.end()) FItems.push_back(entry);
    }
  }
  Changed();
}

void TStringListBase::Delete(int index) {
  if (!GetEnabled()) return;
  {
    std::unique_lock lock(FLock);
    // With three entries, 0 to 2 pass and 3 throws; the exception also skips Changed.
    if (index < 0 || static_cast<std::size_t>(index) >= FItems.size()) {
      throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    FItems.erase(FItems.begin() + index);
  }
  Changed();
}

bool TStringListBase::SetItems(const std::vector<std::string>& entries) {
  if (!GetEnabled()) return false;
  {
    std::unique_lock lock(FLock);
    FItems = entries;
  }
  Changed();
  return true;
}

std::vector<std::string> TStringListBase::GetItems() const {
  std::shared_lock lock(FLock);
  return FItems;
}

bool TStringListBase::Contains(std::string_view entry) const {
  if (!GetEnabled()) return false;
  std::shared_lock lock(FLock);
  return std::find(FItems.begin(), FItems.end(), entry) != FItems.end();
}

void TStringListBase::Load() {
  if (FFilePath.empty() || !GetEnabled()) return;
  std::lock_guard file(FFileLock);
  // Read here rather than through the shared manager, which gives an empty text on failure.
  const TUniqueFd handle(FFilePath, O_RDONLY);
  std::string bytes;
  const int error = handle.Valid() ? handle.ReadAll(bytes) : errno;
  // No file yet is a normal start: clearing the flag lets the next Save create it.
  if (error == ENOENT) {
    FLoadFailed = false;
    return;
  }
  if (error != 0) {
    FLoadFailed = true;
    Log().Error("[Rules] Can't read " + FFilePath + ", it is kept as it is and not saved");
    return;
  }
  std::vector<std::string> lines = TStringUtils::SplitLines(DecodeText(bytes));
  {
    std::unique_lock lock(FLock);
    FItems = std::move(lines);
  }
  FLoadFailed = false;
}

void TStringListBase::Save() {
  if (FFilePath.empty() || !GetEnabled()) return;
  std::string failure;
  {
    std::lock_guard file(FFileLock);
    if (FLoadFailed) {
      Log().Error("[Rules] Not saved: " + FFilePath + " could not be read");
      return;
    }
    // The entries are copied once the file lock is held, so the last writer has the newest list.
    // Entries a and b give the mark, then "a\r\nb" with no closing line break.
    const std::string text = std::string(kUtf8Bom) + TStringUtils::Join(GetItems(), "\r\n");
    try {
      // A bare file name has no folder to create (and creating "" raises).
      const std::filesystem::path folder = std::filesystem::path(FFilePath).parent_path();
      if (!folder.empty()) std::filesystem::create_directories(folder);
      TFileUtils::WriteAllTextAtomic(FFilePath, text);
    } catch (const std::exception& e) {
      failure = e.what();
      Log().Error("[Rules] Can't save " + FFilePath + ": " + failure);
    }
  }
  // Reached with the file lock released, since the retry callback runs Save, which takes it again.
  if (FSaveRetry == nullptr) return;
  if (failure.empty()) {
    FSaveRetry->Saved(FFilePath);
  } else {
    FSaveRetry->Failed(FFilePath, failure, [this] { Save(); });
  }
}

IRuleListPtr TStringListBase::CreateRuleList() const {
  std::vector<std::string> lines;
  // Iterates over a copy, so an ItemToRules override runs without the list lock and may return no
  // lines or several. Enabled is not checked here.
  for (const std::string& item : GetItems()) {
    for (std::string& line : ItemToRules(item)) lines.push_back(std::move(line));
  }
  return std::make_shared<TStringRuleList>(GetFilterId(), TStringUtils::Join(lines, "\n"), false,
                                           false, false);
}

std::vector<std::string> TStringListBase::ItemToRules(const std::string& item) const {
  return {item};
}

void TStringListBase::Changed() {
  Save();
  if (OnChanged) OnChanged(*this);
}

}  // namespace veq
