#pragma once
// The system's event log, read from the systemd journal in place of the Windows event log. A
// query names field matches, a start time and a maximum count and yields the matching entries
// newest first, each as its fields in the order the journal gave them. The real reader runs
// `journalctl -o json`; tests install a fake. Nothing here raises: a journal that is missing,
// unreadable or prints garbage yields no entries.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veq {

// One journal entry: its fields, each with its text (binary values decoded as UTF-8 where they
// are text, else left out).
struct TJournalEntry {
  std::vector<std::pair<std::string, std::string>> Fields;

  // The field's value; empty when the entry has no such field.
  std::string Field(std::string_view name) const;
  // __REALTIME_TIMESTAMP, the time the entry was written.
  std::chrono::system_clock::time_point Time() const;
};

struct TJournalQuery {
  // "FIELD=value" matches; every one must hold.
  std::vector<std::string> Matches;
  std::chrono::system_clock::time_point Since;
  int MaxCount = 20;
};

class IJournalReader {
 public:
  virtual ~IJournalReader() = default;
  virtual std::vector<TJournalEntry> Query(const TJournalQuery& query) = 0;
};
using IJournalReaderPtr = std::shared_ptr<IJournalReader>;

// `journalctl` (searched in PATH), with a time-out.
IJournalReaderPtr MakeJournalctlReader();

// The entries of `journalctl -o json` output, one JSON object per line; lines that are not
// objects are skipped.
std::vector<TJournalEntry> ParseJournalJson(std::string_view output);

// The reader in use: journalctl unless a test installed another.
IJournalReaderPtr JournalReader();
// Installs `reader` and returns the previous one; nullptr restores journalctl. For tests.
IJournalReaderPtr SetJournalReader(IJournalReaderPtr reader);

}  // namespace veq
