#pragma once
// The component behind the user's own lists (allowlist, user rules, filtered applications): a
// list of strings in memory, kept in one text file of the data folder (UTF-8, one entry a line,
// lines separated by CR LF), with a change event and a virtual mapping from an entry to the rule
// lines it stands for. Every change saves the whole file atomically, then fires OnChanged on
// the caller's thread. While disabled the list is inert: it neither loads, saves nor changes.
//
// A file that exists but cannot be read is never overwritten: the list keeps what it held, the
// fault is logged, and saving waits until a load succeeds. A save that fails is logged and, with
// a save retry set, handed to it to be tried again; the list keeps the change meanwhile.

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/rule_list.h"
#include "foundation/log.h"

namespace veq {

class TSaveRetry;

class TStringListBase {
 public:
  using TNotifyEvent = std::function<void(TStringListBase& sender)>;

  // An empty, enabled list without a file; `log` may be null (nothing is logged).
  explicit TStringListBase(ILogPtr log = nullptr);
  virtual ~TStringListBase() = default;
  TStringListBase(const TStringListBase&) = delete;
  TStringListBase& operator=(const TStringListBase&) = delete;

  const std::string& GetFilePath() const { return FFilePath; }
  // Stores the path, then loads the file while the list is enabled.
  void SetFilePath(const std::string& path);
  bool GetEnabled() const noexcept { return FEnabled.load(); }
  void SetEnabled(bool enabled) noexcept { FEnabled.store(enabled); }
  // The list id of the rule list CreateRuleList makes.
  int GetFilterId() const noexcept { return FFilterId; }
  void SetFilterId(int filterId) noexcept { FFilterId = filterId; }
  // Where the outcome of every save goes (none: a failed save is only logged). Set before the
  // list is shared between threads; `retry` must outlive the list's saves.
  void SetSaveRetry(TSaveRetry* retry) noexcept { FSaveRetry = retry; }

  // Fired after Add, AddItems, Delete and SetItems (not after Load).
  TNotifyEvent OnChanged;

  // Appends the entry unless it is there already (exact comparison); saves and fires either way.
  void Add(const std::string& entry);
  // Appends each entry that is not there yet, then saves and fires once.
  void AddItems(const std::vector<std::string>& entries);
  // Raises std::out_of_range for an index outside the list, before anything is saved.
  void Delete(int index);
  // Replaces every entry (duplicates kept); false, and nothing done, while disabled.
  bool SetItems(const std::vector<std::string>& entries);
  std::vector<std::string> GetItems() const;
  // Exact, case-sensitive; false while disabled.
  bool Contains(std::string_view entry) const;

  // Replaces the entries with the file's lines as they stand (an empty last line included); a
  // missing file changes nothing.
  virtual void Load();
  // Writes every entry to the file, replacing it whole.
  virtual void Save();
  // The rule lines of every entry in order, joined with LF, under GetFilterId.
  virtual IRuleListPtr CreateRuleList() const;
  // The rule lines one entry stands for; here the entry itself.
  virtual std::vector<std::string> ItemToRules(const std::string& item) const;

 protected:
  ILog& Log() const { return *FLog; }
  TSaveRetry* SaveRetry() const { return FSaveRetry; }

 private:
  void Changed();

  std::vector<std::string> FItems;
  mutable std::shared_mutex FLock;
  std::mutex FFileLock;  // one load or save at a time, so a later save never loses to an earlier
  bool FLoadFailed = false;  // under FFileLock
  std::string FFilePath;
  TSaveRetry* FSaveRetry = nullptr;
  std::atomic<bool> FEnabled{true};
  std::atomic<int> FFilterId{0};
  ILogPtr FLog;
};

}  // namespace veq
